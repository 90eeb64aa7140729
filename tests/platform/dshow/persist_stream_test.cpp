/*
 * Exercises stream persistence through a small object, CThing, that supplies only its state, its
 * version and raw reads and writes. Save puts a text version prefix of 24 bytes before the six
 * data bytes, and Load checks that prefix before it accepts what follows. Each case works on an
 * in-memory stream, whose position matters: after writing, it must be rewound before anything can
 * be read back. The last test checks the integer text form by itself.
 */
#include "platform/dshow/persist_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A persistable object with 6 bytes of state.
class CThing : public CUnknown, public CPersistStream {
 public:
  CThing() : CUnknown("CThing", nullptr), CPersistStream(nullptr, nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Only the persist interface is answered here; any other IID goes on to the base class.
    if (IsEqualGUID(riid, IID_IPersistStream)) return GetInterface(static_cast<IPersistStream*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT GetClassID(CLSID* p) override {
    *p = GUID_NULL;
    return S_OK;
  }
  BYTE state[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  DWORD version = 0;

 protected:
  int SizeMax() override { return sizeof(state); }
  DWORD GetSoftwareVersion() override { return version; }
  HRESULT WriteToStream(IStream* s) override { return s->Write(state, sizeof(state), nullptr); }
  HRESULT ReadFromStream(IStream* s) override {
    ULONG read = 0;
    HRESULT hr = s->Read(state, sizeof(state), &read);
    // The byte count decides, since a stream may return a success code for a short read. A real
    // failure code is passed on, and a short read that claims success becomes E_FAIL.
    return read == sizeof(state) ? S_OK : (FAILED(hr) ? hr : E_FAIL);
  }
};

// Seeking to the end gives the size. The closing rewind matters to callers that load from the same
// stream afterwards.
std::vector<BYTE> StreamBytes(IStream* s) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  s->Seek(zero, STREAM_SEEK_END, &end);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<BYTE> bytes(static_cast<size_t>(end.QuadPart));
  ULONG read = 0;
  s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return bytes;
}

TEST(CPersistStream, SaveWritesTheVersionPrefixThenTheData) {
  CThing thing;
  thing.version = 42;
  IStream* stream = nullptr;
  ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
  ASSERT_EQ(thing.Save(stream, TRUE), S_OK);
  std::vector<BYTE> bytes = StreamBytes(stream);
  ASSERT_EQ(bytes.size(), 24u + 6u);
  // Eleven digits and a blank make twelve UTF-16 characters, hence 24 bytes before the data.
  const char* text = "00000000042 ";
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(bytes[2 * i], static_cast<BYTE>(text[i])) << i;  // UTF-16 little-endian
    EXPECT_EQ(bytes[2 * i + 1], 0) << i;
  }
  EXPECT_EQ(std::memcmp(bytes.data() + 24, "abcdef", 6), 0);

  ULARGE_INTEGER max{};
  EXPECT_EQ(thing.GetSizeMax(&max), S_OK);
  EXPECT_EQ(max.QuadPart, 30u);
  stream->Release();
}

TEST(CPersistStream, LoadReadsThePrefixBackAndRefusesAnotherForm) {
  CThing writer;
  writer.version = 7;
  writer.state[0] = 'Z';
  IStream* stream = nullptr;
  ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
  ASSERT_EQ(writer.Save(stream, TRUE), S_OK);
  std::vector<BYTE> bytes = StreamBytes(stream);

  CThing reader;
  ASSERT_EQ(reader.Load(stream), S_OK);
  EXPECT_EQ(reader.state[0], 'Z');
  // The reader's own version is 0, so 7 can only have come from the stream.
  EXPECT_EQ(reader.LoadedVersion(), 7u);
  stream->Release();

  std::vector<BYTE> broken = bytes;
  // Byte 22 is the low half of character 11.
  broken[22] = 'x';  // the blank after the digits
  ASSERT_EQ(CreateMemoryStreamOnBytes(broken.data(), static_cast<ULONG>(broken.size()), &stream), S_OK);
  EXPECT_EQ(reader.Load(stream), VFW_E_INVALID_FILE_FORMAT);
  stream->Release();

  // Ten bytes hold five of the twelve prefix characters, so the load ends inside the prefix.
  ASSERT_EQ(CreateMemoryStreamOnBytes(bytes.data(), 10, &stream), S_OK);
  EXPECT_EQ(reader.Load(stream), VFW_E_FILE_TOO_SHORT);
  stream->Release();
}

TEST(CPersistStream, DirtyFlagFollowsSave) {
  CThing thing;
  EXPECT_EQ(thing.IsDirty(), S_FALSE);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
  // The object was clean before this save, so the S_OK below shows that passing FALSE marks it
  // dirty.
  ASSERT_EQ(thing.Save(stream, FALSE), S_OK);
  EXPECT_EQ(thing.IsDirty(), S_OK);
  ASSERT_EQ(thing.Save(stream, TRUE), S_OK);
  EXPECT_EQ(thing.IsDirty(), S_FALSE);
  thing.SetDirty(TRUE);
  EXPECT_EQ(thing.IsDirty(), S_OK);
  stream->Release();
}

TEST(CPersistStream, IntegersRoundTripThroughTheTextForm) {
  // The cases cover zero, a negative number and the largest int, whose ten digits still fit the
  // eleven-digit field.
  for (int n : {0, 1, 99999999, -5, 2147483647}) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(WriteInt(stream, n), S_OK);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(ReadInt(stream, hr), n);
    EXPECT_EQ(hr, S_OK);
    stream->Release();
  }
}

}  // namespace
