/*
 * Pins down the numeric values of the error codes, the success and failure macros and
 * VARIANT_TRUE, and checks that GUID equality covers the whole structure.
 */
#include <gtest/gtest.h>

#include "platform/core/guid.h"
#include "platform/core/hresult.h"

TEST(CoreCodes, HaveWindowsValues) {
  EXPECT_EQ(static_cast<uint32_t>(E_POINTER), 0x80004003u);
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
  EXPECT_EQ(static_cast<uint32_t>(VFW_E_WRONG_STATE), 0x80040227u);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  // Zero passes through unwrapped, so a Win32 success does not turn into a failure code.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(VARIANT_TRUE, -1);
}

TEST(CoreGuid, ComparesAllSixteenBytes) {
  constexpr GUID a = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  GUID b = a;
  EXPECT_TRUE(IsEqualGUID(a, b));
  // Just the last byte differs, so a comparison that stopped early would still call the two equal.
  b.Data4[7] = 9;
  EXPECT_FALSE(IsEqualGUID(a, b));
  EXPECT_TRUE(IsEqualGUID(IID_NULL, GUID{}));
}
