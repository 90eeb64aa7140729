// The property page interfaces: their IIDs in text form and the status values a frame receives.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/guid_string.h"
#include "platform/dshow/property_page.h"

namespace {

std::string Text(REFGUID g) {
  OLECHAR w[CHARS_IN_GUID];
  if (StringFromGUID2(g, w, CHARS_IN_GUID) != CHARS_IN_GUID) return "";
  return std::string(w, w + CHARS_IN_GUID - 1);
}

TEST(PropertyPageInterfaces, IidsAreTheStandardOnes) {
  EXPECT_EQ("{B196B28B-BAB4-101A-B69C-00AA00341D07}", Text(IID_ISpecifyPropertyPages));
  EXPECT_EQ("{B196B28C-BAB4-101A-B69C-00AA00341D07}", Text(IID_IPropertyPageSite));
  EXPECT_EQ("{B196B28D-BAB4-101A-B69C-00AA00341D07}", Text(IID_IPropertyPage));
  EXPECT_EQ(7u, PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE | PROPPAGESTATUS_CLEAN);
}

}  // namespace
