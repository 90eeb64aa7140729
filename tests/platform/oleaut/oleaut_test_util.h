// Small helpers for the type-library tests: BSTRs, argument lists, a
// temporary folder with its own registry store.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/strings.h"
#include "platform/oleaut/typeinfo.h"
#include "platform/oleaut/variant.h"
#include "platform/registry/registry_test_support.h"

namespace hvp::test {

// Owns a single BSTR. Copying is deleted because two owners would both free the same string.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::string& s) : m_b(SysAllocStringFromUtf8(s)) {}
  ~Bstr() { SysFreeString(m_b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // Meant for out-parameters. The old string is freed and the member set to null first, so a call
  // that fails without writing leaves null here and not a pointer to freed memory.
  BSTR* put() {
    SysFreeString(m_b);
    m_b = nullptr;
    return &m_b;
  }
  BSTR get() const { return m_b; }
  std::string str() const { return Utf8FromBstr(m_b); }
  bool null() const { return m_b == nullptr; }

 private:
  BSTR m_b = nullptr;
};

// A VARIANT that clears itself.
struct Var : VARIANT {
  // The tag must be set before anything else, since the destructor's VariantClear decides by it
  // what to free.
  Var() { VariantInit(this); }
  ~Var() { VariantClear(this); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

inline std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

// Arguments given in call order; stored in rgvarg last-first, as DISPPARAMS wants them.
class Args {
 public:
  Args() = default;
  ~Args() {
    for (VARIANT& v : m_v) VariantClear(&v);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  Args& I4(LONG v) { return Add(VT_I4, [&](VARIANT& x) { x.lVal = v; }); }
  Args& I2(SHORT v) { return Add(VT_I2, [&](VARIANT& x) { x.iVal = v; }); }
  Args& I8(LONGLONG v) { return Add(VT_I8, [&](VARIANT& x) { x.llVal = v; }); }
  Args& R8(double v) { return Add(VT_R8, [&](VARIANT& x) { x.dblVal = v; }); }
  Args& Bool(VARIANT_BOOL v) { return Add(VT_BOOL, [&](VARIANT& x) { x.boolVal = v; }); }
  Args& Str(const std::string& s) { return Add(VT_BSTR, [&](VARIANT& x) { x.bstrVal = SysAllocStringFromUtf8(s); }); }
  // The variant only points at p, which stays the caller's and must outlive the call. VT_I4 (3)
  // becomes 0x4003.
  Args& Ref(VARTYPE vt, void* p) { return Add(static_cast<VARTYPE>(vt | VT_BYREF), [&](VARIANT& x) { x.byref = p; }); }
  // Automation's way of passing an omitted optional argument.
  Args& Missing() { return Add(VT_ERROR, [&](VARIANT& x) { x.scode = DISP_E_PARAMNOTFOUND; }); }
  // The last argument becomes the named DISPID_PROPERTYPUT one.
  Args& AsPut() {
    // m_namedId already starts as DISPID_PROPERTYPUT, so only the switch is needed. Named
    // arguments come first in rgvarg, and after the reversal that slot holds the last argument
    // added.
    m_named = true;
    return *this;
  }
  Args& Named(DISPID id) {
    m_namedId = id;
    m_named = true;
    return *this;
  }
  // The result points into this object, so it is valid only until the next params() call or the
  // end of the Args. I4(1).Str("x") gives rgvarg[0] = "x" and rgvarg[1] = 1.
  DISPPARAMS* params() {
    m_rev.assign(m_v.rbegin(), m_v.rend());
    m_params.rgvarg = m_rev.empty() ? nullptr : m_rev.data();
    m_params.cArgs = static_cast<UINT>(m_rev.size());
    m_params.rgdispidNamedArgs = m_named ? &m_namedId : nullptr;
    m_params.cNamedArgs = m_named ? 1 : 0;
    return &m_params;
  }

 private:
  template <typename F>
  Args& Add(VARTYPE vt, F fill) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    fill(v);
    m_v.push_back(v);
    return *this;
  }
  std::vector<VARIANT> m_v;
  std::vector<VARIANT> m_rev;  // shallow copies: m_v owns the values
  DISPPARAMS m_params{};
  DISPID m_namedId = DISPID_PROPERTYPUT;
  bool m_named = false;
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/hvp-oleaut-test-XXXXXX";
    m_dir = mkdtemp(pattern);
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  const std::string& dir() const { return m_dir; }

 private:
  std::string m_dir;
};

// Points the registry at a fresh store for the test's lifetime.
class TempRegistry {
 public:
  TempRegistry() {
    setenv("HVP_REGISTRY", m_dir.path("registry.db").c_str(), 1);
    HvpRegistryReset();
  }
  // The destructor body runs before m_dir is destroyed, so the reset happens while the folder
  // still exists.
  ~TempRegistry() { HvpRegistryReset(); }

 private:
  TempDir m_dir;
};

}  // namespace hvp::test
