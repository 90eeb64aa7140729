// A persistent-stream block of arbitrary bytes; the first byte chooses whether the stream tells
// its size (the reader must cope either way).
#include <cstdint>

#include "fuzz/fuzz_host.h"
#include "settings/settings_image.h"

namespace {
// Forwards reads; answers nothing about size or position.
class CSizelessStream : public IStream {
 public:
  // The inner stream is borrowed without a reference, so it must outlive this wrapper.
  explicit CSizelessStream(IStream* inner) : m_inner(inner) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object sits on the fuzz function's stack, so the count is a constant and no Release can
  // delete it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* pv, ULONG cb, ULONG* got) override { return m_inner->Read(pv, cb, got); }
  HRESULT Write(const void* pv, ULONG cb, ULONG* put) override { return m_inner->Write(pv, cb, put); }
  // With Seek and Stat both refused, a reader has only the results of Read to tell it where the
  // data ends.
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  IStream* m_inner;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // data[0] is read below, and size - 1 would wrap round on an empty input.
  if (size == 0) return 0;
  IStream* stream = nullptr;
  // The selector byte stays out of the stream: an input of 5 bytes gives a stream of 4.
  if (FAILED(CreateMemoryStreamOnBytes(data + 1, static_cast<ULONG>(size - 1), &stream))) return 0;
  CSizelessStream sizeless(stream);
  CTestFilter f;
  PrepareFuzzFilter(f);
  // Only the lowest bit counts: 0x03 picks the sizeless wrapper, 0x02 the plain stream. The result
  // is not looked at, so the settings are written back below even after a failed read.
  ReadSettingsFromStream(f.settings, f.face(), (data[0] & 1) ? static_cast<IStream*>(&sizeless) : stream);
  stream->Release();
  IStream* out = nullptr;
  if (SUCCEEDED(CreateMemoryStream(&out))) {
    WriteSettingsToStream(f.settings, out);
    out->Release();
  }
  return 0;
}
