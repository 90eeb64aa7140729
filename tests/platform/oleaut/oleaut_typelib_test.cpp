// The type library model: description -> binary form -> loaded library, read back through
// ITypeLib / ITypeInfo and compared with the description and with the in-memory library.
#include <sstream>

#include "platform/oleaut/typelib_description.h"
#include "tests/platform/oleaut/oleaut_test_util.h"
#include "tests/platform/oleaut/test_library.h"

namespace hvp::test {
namespace {

// MEMBERID_NIL asks for the documentation of the type itself, not of one of its members.
std::string TypeName(ITypeInfo* ti) {
  Bstr name;
  EXPECT_EQ(ti->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
  return name.str();
}

// Recurses through pointers until it reaches a plain or user-defined type. A pointer to the enum
// gives "ptr(user(WidgetMode))", and VT_HRESULT gives "vt25". The owner is passed down because an
// hreftype has meaning only for the type info that handed it out.
std::string Render(ITypeInfo* owner, const TYPEDESC& td) {
  if (td.vt == VT_PTR) return "ptr(" + Render(owner, *td.lptdesc) + ")";
  if (td.vt == VT_USERDEFINED) {
    ComPtr<ITypeInfo> ref;
    if (FAILED(owner->GetRefTypeInfo(td.hreftype, &ref))) return "unresolved";
    return "user(" + TypeName(ref.get()) + ")";
  }
  return "vt" + std::to_string(td.vt);
}

// Everything the library says about itself through the public calls, as text.
std::string Dump(ITypeLib* lib) {
  std::ostringstream os;
  TLIBATTR* la = nullptr;
  EXPECT_EQ(lib->GetLibAttr(&la), S_OK);
  os << "lib lcid=" << la->lcid << " sys=" << la->syskind << " v" << la->wMajorVerNum << "."
     << la->wMinorVerNum << " flags=" << la->wLibFlags << "\n";
  lib->ReleaseTLibAttr(la);
  Bstr name, doc, file;
  DWORD ctx = 0;
  EXPECT_EQ(lib->GetDocumentation(-1, name.put(), doc.put(), &ctx, file.put()), S_OK);
  // The last column is 1 when the library gives no help file name.
  os << name.str() << " | " << doc.str() << " | " << ctx << " | " << file.null() << "\n";
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> ti;
    EXPECT_EQ(lib->GetTypeInfo(i, &ti), S_OK);
    TYPEATTR* a = nullptr;
    EXPECT_EQ(ti->GetTypeAttr(&a), S_OK);
    Bstr tname, tdoc;
    ti->GetDocumentation(MEMBERID_NIL, tname.put(), tdoc.put(), nullptr, nullptr);
    os << "type " << tname.str() << " | " << tdoc.str() << " kind=" << a->typekind
       << " flags=" << a->wTypeFlags << " funcs=" << a->cFuncs << " vars=" << a->cVars
       << " impls=" << a->cImplTypes << " vft=" << a->cbSizeVft << "\n";
    for (UINT f = 0; f < a->cFuncs; ++f) {
      FUNCDESC* fd = nullptr;
      EXPECT_EQ(ti->GetFuncDesc(f, &fd), S_OK);
      BSTR names[8] = {};
      UINT n = 0;
      // Names are looked up by member id, not by function index. A getter and setter that share an
      // id therefore print the same names: both Mode functions show "Mode,pVal,", although the
      // setter's own parameter is unnamed.
      EXPECT_EQ(ti->GetNames(fd->memid, names, 8, &n), S_OK);
      Bstr fname, fdoc;
      ti->GetDocumentation(fd->memid, fname.put(), fdoc.put(), nullptr, nullptr);
      os << "  func " << fd->memid << " inv=" << fd->invkind << " vft=" << fd->oVft
         << " flags=" << fd->wFuncFlags << " ret=" << Render(ti.get(), fd->elemdescFunc.tdesc)
         << " doc=" << fdoc.str() << " names=";
      // The comma operator prints each name and then frees it, as GetNames hands the strings over
      // to the caller.
      for (UINT k = 0; k < n; ++k) os << Utf8FromBstr(names[k]) << ",", SysFreeString(names[k]);
      for (SHORT p = 0; p < fd->cParams; ++p)
        os << " [" << Render(ti.get(), fd->lprgelemdescParam[p].tdesc) << " f"
           << fd->lprgelemdescParam[p].paramdesc.wParamFlags << "]";
      os << "\n";
      // The descriptor belongs to the type info, so it is given back only after its parameters
      // have been printed.
      ti->ReleaseFuncDesc(fd);
    }
    for (UINT v = 0; v < a->cVars; ++v) {
      VARDESC* vd = nullptr;
      EXPECT_EQ(ti->GetVarDesc(v, &vd), S_OK);
      Bstr vname, vdoc;
      ti->GetDocumentation(vd->memid, vname.put(), vdoc.put(), nullptr, nullptr);
      // lpvarValue is meaningful only for constants (kind 2, VAR_CONST), which is what enum values
      // are. A variable of another kind would need its own branch here.
      os << "  var " << vname.str() << "=" << vd->lpvarValue->lVal << " kind=" << vd->varkind
         << " doc=" << vdoc.str() << "\n";
      ti->ReleaseVarDesc(vd);
    }
    for (UINT k = 0; k < a->cImplTypes; ++k) {
      HREFTYPE href = 0;
      // Starts at a value no flag set has, so a call that succeeds without writing the flags shows
      // up in the text.
      INT flags = -1;
      ComPtr<ITypeInfo> base;
      EXPECT_EQ(ti->GetRefTypeOfImplType(k, &href), S_OK);
      EXPECT_EQ(ti->GetImplTypeFlags(k, &flags), S_OK);
      EXPECT_EQ(ti->GetRefTypeInfo(href, &base), S_OK);
      os << "  impl " << (base ? TypeName(base.get()) : "?") << " flags=" << flags << "\n";
    }
    ti->ReleaseTypeAttr(a);
  }
  return os.str();
}

class TypeLibTest : public ::testing::Test {
 protected:
  // Each test starts from a library that has been written to disk and loaded again. The members
  // are destroyed in reverse order, so the type info and library are released before the folder is
  // removed.
  void SetUp() override {
    ASSERT_EQ(oleaut::WriteTypeLibFile(TestLibrarySpec(), m_dir.path("w.tlb")), S_OK);
    ASSERT_EQ(LoadTypeLib(W(m_dir.path("w.tlb")).c_str(), &m_lib), S_OK);
  }
  // The returned pointer is borrowed from m_info. A second call to Info releases it, so a test
  // that needs two types at once must hold its own ComPtr.
  ITypeInfo* Info(REFGUID guid) {
    m_info.Reset();
    EXPECT_EQ(m_lib->GetTypeInfoOfGuid(guid, &m_info), S_OK);
    return m_info.get();
  }
  TempDir m_dir;
  ComPtr<ITypeLib> m_lib;
  ComPtr<ITypeInfo> m_info;
};

// Equal dumps show only that the loaded and in-memory libraries agree. A mistake common to both
// would pass, so fixed lines are checked as well.
TEST_F(TypeLibTest, LoadedLibraryReadsBackAsTheInMemoryOne) {
  ComPtr<ITypeLib> direct;
  ASSERT_EQ(oleaut::CreateTypeLib(TestLibrarySpec(), &direct), S_OK);
  std::string loaded = Dump(m_lib.get());
  EXPECT_EQ(loaded, Dump(direct.get()));
  // Spot checks of what the dump holds, against the description.
  EXPECT_NE(loaded.find("lib lcid=1033 sys=1 v1.0 flags=0\nTestWidgetLib | Test Widget Library | 0 | 1\n"),
            std::string::npos);
  // Enum values appear in description order with kind 2, and only the third has a help text.
  EXPECT_NE(loaded.find("type WidgetMode |  kind=0 flags=0 funcs=0 vars=3 impls=0 vft=0\n"
                        "  var MODE_A=0 kind=2 doc=\n  var MODE_B=1 kind=2 doc=\n  var MODE_C=2 kind=2 doc=the third\n"),
            std::string::npos);
  // The table size counts inherited slots: 7 from IDispatch plus 19 functions is 26, times 8 bytes
  // is 208. Flag 4096 is TYPEFLAG_FDISPATCHABLE.
  EXPECT_NE(loaded.find("type ITestWidget | ITestWidget interface kind=3 flags=4096 funcs=19 vars=0 impls=1 vft=208\n"),
            std::string::npos);
  // The Mode getter is function 8 counting from zero, so its slot is 7 + 8 = 15 and its offset
  // 120. Parameter flags 10 are FOUT (2) plus FRETVAL (8).
  EXPECT_NE(loaded.find("  func 5 inv=2 vft=120 flags=0 ret=vt25 doc=property Mode names=Mode,pVal, [ptr(user(WidgetMode)) f10]\n"),
            std::string::npos);
  // The setter has the same id but takes the next slot, 16 * 8 = 128, and receives the enum by
  // value.
  EXPECT_NE(loaded.find("  func 5 inv=4 vft=128 flags=0 ret=vt25 doc=property Mode names=Mode,pVal, [user(WidgetMode) f1]\n"),
            std::string::npos);
  // Flag 64 is FUNCFLAG_FHIDDEN. Hidden functions still take up a slot and are listed.
  EXPECT_NE(loaded.find("  func 6 inv=2 vft=136 flags=64 "), std::string::npos);
  EXPECT_NE(loaded.find("  func 9 inv=1 vft=168 flags=0 ret=vt25 doc=method Fill names=Fill,pMem,Size, [ptr(vt16) f1] [vt3 f1]\n"),
            std::string::npos);
  // Parameters described without direction flags must read back as f0, with no default put in.
  EXPECT_NE(loaded.find("  func 7 inv=1 vft=152 flags=0 ret=vt25 doc=method SetFrame names=SetFrame,Index,Frame, [vt3 f0] [vt20 f0]\n"),
            std::string::npos);
  // funcs counts only the interface's own function, while the table goes on after the 26 inherited
  // slots: Extra sits at 208 and the size becomes 216.
  EXPECT_NE(loaded.find("type ITestWidget2 |  kind=3 flags=4096 funcs=1 vars=0 impls=1 vft=216\n"
                        "  func 20 inv=2 vft=208 "),
            std::string::npos);
  // A coclass has no functions or table of its own. It lists its interfaces in description order,
  // and flag 1 marks the default one.
  EXPECT_NE(loaded.find("type TestWidget | Test Widget kind=5 flags=2 funcs=0 vars=0 impls=2 vft=0\n"
                        "  impl ITestWidget2 flags=1\n  impl ITestWidget flags=0\n"),
            std::string::npos);
}

// Walks from ITestWidget to IDispatch and on to IUnknown, crossing from this library into the
// imported standard one.
TEST_F(TypeLibTest, BaseChainReachesTheStandardLibrary) {
  ITypeInfo* widget = Info(IID_ITestWidget);
  HREFTYPE href = 0;
  ASSERT_EQ(widget->GetRefTypeOfImplType(0, &href), S_OK);
  // An interface has a single base, so index 1 is already out of range.
  EXPECT_EQ(widget->GetRefTypeOfImplType(1, &href), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeInfo> disp;
  ASSERT_EQ(widget->GetRefTypeInfo(href, &disp), S_OK);
  TYPEATTR* a = nullptr;
  ASSERT_EQ(disp->GetTypeAttr(&a), S_OK);
  EXPECT_TRUE(a->guid == IID_IDispatch);
  EXPECT_EQ(a->cFuncs, 4);
  // cFuncs leaves out inherited functions but cbSizeVft includes them: 3 IUnknown slots plus 4 of
  // its own make 7.
  EXPECT_EQ(a->cbSizeVft, 7 * 8);
  disp->ReleaseTypeAttr(a);
  ComPtr<ITypeLib> stdole;
  UINT index = 99;
  ASSERT_EQ(disp->GetContainingTypeLib(&stdole, &index), S_OK);
  TLIBATTR* la = nullptr;
  ASSERT_EQ(stdole->GetLibAttr(&la), S_OK);
  // IDispatch is not defined in the test library, so its containing library must be the imported
  // one.
  EXPECT_TRUE(la->guid == LIBID_STDOLE2);
  EXPECT_EQ(la->wMajorVerNum, 2);
  stdole->ReleaseTLibAttr(la);

  ASSERT_EQ(disp->GetRefTypeOfImplType(0, &href), S_OK);
  ComPtr<ITypeInfo> unk;
  ASSERT_EQ(disp->GetRefTypeInfo(href, &unk), S_OK);
  ASSERT_EQ(unk->GetTypeAttr(&a), S_OK);
  EXPECT_TRUE(a->guid == IID_IUnknown);
  EXPECT_EQ(a->cFuncs, 3);
  EXPECT_EQ(a->cImplTypes, 0);
  unk->ReleaseTypeAttr(a);
  // IUnknown ends the chain, so even index 0 has no base to give.
  EXPECT_EQ(unk->GetRefTypeOfImplType(0, &href), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeInfo> none;
  // An unknown reference must fail and leave the out pointer null.
  EXPECT_EQ(widget->GetRefTypeInfo(0x4242, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(none);
}

TEST_F(TypeLibTest, LibraryLookups) {
  // The types keep the order of the description: enum 0, ITestWidget 1, ITestWidget2 2, coclass 3.
  // Index 4 is therefore the first one past the end.
  EXPECT_EQ(m_lib->GetTypeInfoCount(), 4u);
  TYPEKIND kind = TKIND_MAX;
  EXPECT_EQ(m_lib->GetTypeInfoType(3, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_COCLASS);
  EXPECT_EQ(m_lib->GetTypeInfoType(4, &kind), TYPE_E_ELEMENTNOTFOUND);
  ComPtr<ITypeInfo> ti;
  EXPECT_EQ(m_lib->GetTypeInfo(4, &ti), TYPE_E_ELEMENTNOTFOUND);
  // The lookup covers only types defined in this library. IDispatch is merely referred to through
  // an import, so it is not found.
  EXPECT_EQ(m_lib->GetTypeInfoOfGuid(IID_IDispatch, &ti), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_FALSE(ti);
  EXPECT_EQ(m_lib->GetDocumentation(4, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  // The same object each time, and its library is this one.
  ComPtr<ITypeInfo> a, b;
  ASSERT_EQ(m_lib->GetTypeInfo(1, &a), S_OK);
  ASSERT_EQ(m_lib->GetTypeInfoOfGuid(IID_ITestWidget, &b), S_OK);
  EXPECT_EQ(a.get(), b.get());
  ComPtr<ITypeLib> owner;
  UINT index = 0;
  ASSERT_EQ(a->GetContainingTypeLib(&owner, &index), S_OK);
  EXPECT_EQ(owner.get(), m_lib.get());
  EXPECT_EQ(index, 1u);
  // IIDs answered by the objects are the standard ones.
  void* p = nullptr;
  ASSERT_EQ(m_lib->QueryInterface(IID_ITypeLib, &p), S_OK);
  // A successful QueryInterface adds a reference, which is dropped at once because only the answer
  // matters.
  static_cast<ITypeLib*>(p)->Release();
  ASSERT_EQ(a->QueryInterface(IID_ITypeInfo, &p), S_OK);
  static_cast<ITypeInfo*>(p)->Release();
  EXPECT_EQ(a->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
}

TEST_F(TypeLibTest, FindNameAndIsNameIgnoreCaseAndGiveTheStoredSpelling) {
  // IsName writes the stored spelling back into the buffer it is given, so the names must be
  // writable strings and not literals.
  std::u16string name = u"itestwidget";
  BOOL is = FALSE;
  ASSERT_EQ(m_lib->IsName(name.data(), 0, &is), S_OK);
  EXPECT_TRUE(is);
  EXPECT_EQ(name, u"ITestWidget");
  std::u16string member = u"COUNT";
  ASSERT_EQ(m_lib->IsName(member.data(), 0, &is), S_OK);
  EXPECT_TRUE(is);
  EXPECT_EQ(member, u"Count");
  std::u16string nothing = u"Nothing";
  // An unknown name is not an error: the call succeeds and reports FALSE.
  ASSERT_EQ(m_lib->IsName(nothing.data(), 0, &is), S_OK);
  EXPECT_FALSE(is);

  ITypeInfo* infos[4] = {};
  MEMBERID ids[4] = {};
  // Goes in as the capacity of both arrays and comes back as the number of matches, so it has to
  // be set to 4 again before each call.
  USHORT found = 4;
  std::u16string mode = u"mode";
  ASSERT_EQ(m_lib->FindName(mode.data(), 0, infos, ids, &found), S_OK);
  ASSERT_EQ(found, 1);  // the property of ITestWidget (getter and setter share it)
  EXPECT_EQ(ids[0], 5);
  EXPECT_EQ(TypeName(infos[0]), "ITestWidget");
  // Every match comes with a reference that the caller must release.
  infos[0]->Release();
  std::u16string type = u"widgetmode";
  found = 4;
  ASSERT_EQ(m_lib->FindName(type.data(), 0, infos, ids, &found), S_OK);
  ASSERT_EQ(found, 1);
  // A match on a type's own name has no member id, so MEMBERID_NIL is reported.
  EXPECT_EQ(ids[0], MEMBERID_NIL);
  infos[0]->Release();
  found = 4;
  ASSERT_EQ(m_lib->FindName(nothing.data(), 0, infos, ids, &found), S_OK);
  EXPECT_EQ(found, 0);
}

TEST_F(TypeLibTest, GetIDsOfNamesIgnoresCaseFollowsTheBaseChainAndNamesParameters) {
  ITypeInfo* w2 = Info(IID_ITestWidget2);
  // The first name is a member and the others are its parameters, whose ids are zero-based
  // positions. For GetFrame(Index, pFrame), asking for "pframe" and "INDEX" gives 1 and 0. On
  // failure the names that were found keep their ids, as in {8, DISPID_UNKNOWN}.
  struct Case {
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<MEMBERID> ids;
  } cases[] = {
      {{u"extra"}, S_OK, {20}},
      {{u"COUNT"}, S_OK, {1}},                  // inherited from ITestWidget
      {{u"secret"}, S_OK, {6}},                 // hidden members are found all the same
      {{u"GetFrame", u"pframe", u"INDEX"}, S_OK, {8, 1, 0}},
      {{u"GetFrame", u"Bogus"}, DISP_E_UNKNOWNNAME, {8, DISPID_UNKNOWN}},
      {{u"Nope", u"Index"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {{u"QueryInterface"}, S_OK, {0x60000000}},  // through IDispatch to IUnknown
  };
  for (const Case& c : cases) {
    // GetIDsOfNames takes non-const string pointers, so it is given copies and the table stays
    // unchanged.
    std::vector<std::u16string> copies = c.names;
    std::vector<LPOLESTR> ptrs;
    for (auto& s : copies) ptrs.push_back(s.data());
    // The filler value shows whether every id was written, also when the call fails.
    std::vector<MEMBERID> ids(ptrs.size(), 12345);
    EXPECT_EQ(w2->GetIDsOfNames(ptrs.data(), static_cast<UINT>(ptrs.size()), ids.data()), c.hr);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(TypeLibTest, NamesDocumentationAndValuesOfMembers) {
  ITypeInfo* w = Info(IID_ITestWidget);
  BSTR names[3] = {};
  UINT n = 0;
  // Member 10 is Describe, and its two parameters follow the member name, which makes three names.
  ASSERT_EQ(w->GetNames(10, names, 3, &n), S_OK);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(Utf8FromBstr(names[0]) + Utf8FromBstr(names[1]) + Utf8FromBstr(names[2]), "DescribePrefixpResult");
  for (BSTR b : names) SysFreeString(b);
  // With room for one name, only the member name is returned, and the count is the number written
  // and not the number available.
  ASSERT_EQ(w->GetNames(10, names, 1, &n), S_OK);
  EXPECT_EQ(n, 1u);
  SysFreeString(names[0]);
  EXPECT_EQ(w->GetNames(77, names, 3, &n), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(w->GetDocumentation(77, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  Bstr doc;
  ASSERT_EQ(w->GetDocumentation(6, nullptr, doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(doc.str(), "property Secret");
  FUNCDESC* fd = nullptr;
  // The interface has functions 0 to 18, so 19 is the first invalid index. Inherited functions
  // cannot be reached by a higher index.
  EXPECT_EQ(w->GetFuncDesc(19, &fd), TYPE_E_ELEMENTNOTFOUND);
  VARDESC* vd = nullptr;
  EXPECT_EQ(w->GetVarDesc(0, &vd), TYPE_E_ELEMENTNOTFOUND);
  PVOID addr = nullptr;
  EXPECT_EQ(w->AddressOfMember(1, INVOKE_PROPERTYGET, &addr), E_NOTIMPL);
}

TEST(TypeLibWriter, RefusesInconsistentDescriptions) {
  // Every case changes a fresh description, so one change cannot affect the result of the next.
  auto withChange = [](auto change) {
    oleaut::LibrarySpec spec = TestLibrarySpec();
    change(spec);
    std::vector<uint8_t> bytes;
    return oleaut::WriteTypeLib(spec, &bytes);
  };
  EXPECT_EQ(withChange([](auto& s) { s.types[1].impls[0].name = "IMissing"; }), TYPE_E_UNDEFINEDTYPE);
  // This parameter starts out as a VT_I4, so the type code is changed along with the name to make
  // it a reference to a type.
  EXPECT_EQ(withChange([](auto& s) { s.types[1].funcs[0].params[0].type.ref = "Nope"; s.types[1].funcs[0].params[0].type.vt = VT_USERDEFINED; }),
            TYPE_E_UNDEFINEDTYPE);
  // Names that differ only in case conflict. The coclass still lists ITestWidget2, which is gone
  // after the renaming, so this also fixes that the conflict is reported ahead of the undefined
  // type.
  EXPECT_EQ(withChange([](auto& s) { s.types[2].name = "itestwidget"; }), TYPE_E_NAMECONFLICT);
  // The name resolves, but an interface cannot have an enum as its base.
  EXPECT_EQ(withChange([](auto& s) { s.types[1].impls[0].name = "WidgetMode"; }), TYPE_E_WRONGTYPEKIND);
  // ITestWidget2 already derives from ITestWidget, so this closes a loop.
  EXPECT_EQ(withChange([](auto& s) { s.types[1].impls[0].name = "ITestWidget2"; }), TYPE_E_CIRCULARTYPE);
  // Without the import, the base name IDispatch no longer resolves.
  EXPECT_EQ(withChange([](auto& s) { s.imports.clear(); }), TYPE_E_UNDEFINEDTYPE);
  // A retval must be the last parameter.
  EXPECT_EQ(withChange([](auto& s) { std::swap(s.types[1].funcs[15].params[0], s.types[1].funcs[15].params[1]); }),
            E_INVALIDARG);
}

}  // namespace
}  // namespace hvp::test
