/*
 * Hands the conversion, its planes and the row range unchanged to FieldToBgrRows.
 */
#include "tools/media/field_yuv_to_bgr_rows.h"

namespace hvp::media {

void FieldToBgrSse2(const FieldConversion& c, const FieldPlanes& in, const BgrOut& out, int rowBegin, int rowEnd) {
  FieldToBgrRows(c, in, out, rowBegin, rowEnd);
}

}  // namespace hvp::media
