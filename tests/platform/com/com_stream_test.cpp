// Memory and file streams: the same contract checked on both, then what is particular to each.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/task_mem.h"

namespace {

// Wraps a signed offset in the union that Seek takes by value; negative offsets are allowed, as in
// Move(-4) from the end.
LARGE_INTEGER Move(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}
ULARGE_INTEGER Size(ULONGLONG v) {
  ULARGE_INTEGER ui;
  ui.QuadPart = v;
  return ui;
}

// Gives each test a folder of its own and deletes it with everything inside when the object goes
// out of scope.
class TempDir {
 public:
  TempDir() {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char pattern[] = "/tmp/hvp-com-stream-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Kind { Memory, File };

// Every TEST_P body runs once per Kind on a new, empty stream. TearDown releases the stream before
// the members are destroyed, so a file stream is let go before dir_ deletes its folder.
class StreamContractTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::Memory) {
      ASSERT_EQ(S_OK, CreateMemoryStream(&stream_));
    } else {
      ASSERT_EQ(S_OK, CreateFileStream(dir_.File("s.bin").c_str(), STGM_READWRITE | STGM_CREATE, &stream_));
    }
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so the stream can still be
    // null here.
    if (stream_) stream_->Release();
  }
  TempDir dir_;
  IStream* stream_ = nullptr;
};

TEST_P(StreamContractTest, ReadWriteSeekAndShortReads) {
  ULONG done = 0;
  ASSERT_EQ(S_OK, stream_->Write("0123456789", 10, &done));
  EXPECT_EQ(10u, done);
  ULARGE_INTEGER pos;
  // Ten bytes were written, so four back from the end is position 6.
  ASSERT_EQ(S_OK, stream_->Seek(Move(-4), STREAM_SEEK_END, &pos));
  EXPECT_EQ(6u, pos.QuadPart);
  char buf[16] = {};
  // Past the end: S_FALSE with what could be read.
  EXPECT_EQ(S_FALSE, stream_->Read(buf, 8, &done));
  // Eight bytes were asked for at position 6 of 10, so only "6789" arrives.
  EXPECT_EQ(4u, done);
  EXPECT_EQ(0, std::memcmp(buf, "6789", 4));
  // The position is now exactly at the end: still S_FALSE and not an error, with a count of 0.
  EXPECT_EQ(S_FALSE, stream_->Read(buf, 1, &done));
  EXPECT_EQ(0u, done);
  ASSERT_EQ(S_OK, stream_->Seek(Move(2), STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(S_OK, stream_->Seek(Move(1), STREAM_SEEK_CUR, &pos));
  EXPECT_EQ(3u, pos.QuadPart);
  // The count pointer is optional for reads, as it is for writes and for the position that Seek
  // reports.
  EXPECT_EQ(S_OK, stream_->Read(buf, 3, nullptr));
  EXPECT_EQ(0, std::memcmp(buf, "345", 3));
  // The read moved the position from 3 to 6, so going back 7 would land on -1.
  EXPECT_EQ(STG_E_INVALIDFUNCTION, stream_->Seek(Move(-7), STREAM_SEEK_CUR, &pos));
  // Origins are 0, 1 and 2 (SET, CUR, END), so 3 names none of them.
  EXPECT_EQ(STG_E_INVALIDFUNCTION, stream_->Seek(Move(0), 3, &pos));
  ASSERT_EQ(S_OK, stream_->Seek(Move(0), STREAM_SEEK_CUR, &pos));
  EXPECT_EQ(6u, pos.QuadPart);  // failed seeks leave the position

  // Writing past the end leaves a zero-filled gap.
  ASSERT_EQ(S_OK, stream_->Seek(Move(12), STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(S_OK, stream_->Write("X", 1, nullptr));
  STATSTG st;
  ASSERT_EQ(S_OK, stream_->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(STGTY_STREAM, st.type);
  // One byte written at offset 12 makes the size 13, with offsets 10 and 11 as the gap.
  EXPECT_EQ(13u, st.cbSize.QuadPart);
  EXPECT_EQ(nullptr, st.pwcsName);
  // Offset 9 holds the last digit, 10 and 11 the zeros of the gap, and 12 the X.
  ASSERT_EQ(S_OK, stream_->Seek(Move(9), STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(S_OK, stream_->Read(buf, 4, nullptr));
  EXPECT_EQ(0, std::memcmp(buf, "9\0\0X", 4));

  EXPECT_EQ(STG_E_INVALIDPOINTER, stream_->Read(nullptr, 1, &done));
  EXPECT_EQ(STG_E_INVALIDPOINTER, stream_->Write(nullptr, 1, &done));
}

TEST_P(StreamContractTest, SetSizeKeepsThePositionAndCopyToMovesBytes) {
  ASSERT_EQ(S_OK, stream_->Write("abcdefgh", 8, nullptr));
  ASSERT_EQ(S_OK, stream_->SetSize(Size(3)));
  STATSTG st;
  ASSERT_EQ(S_OK, stream_->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(3u, st.cbSize.QuadPart);
  ULARGE_INTEGER pos;
  // Shrinking to 3 bytes does not pull the position back: it stays at 8, now past the end.
  ASSERT_EQ(S_OK, stream_->Seek(Move(0), STREAM_SEEK_CUR, &pos));
  EXPECT_EQ(8u, pos.QuadPart);
  ASSERT_EQ(S_OK, stream_->SetSize(Size(5)));

  // A large copy crosses several internal chunks.
  std::vector<BYTE> big(200000);
  // The pattern repeats only every 256 bytes, so lost or shifted data shows up in the comparison
  // unless the shift is a multiple of 256.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7 + 3);
  ASSERT_EQ(S_OK, stream_->Seek(Move(0), STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(S_OK, stream_->Write(big.data(), static_cast<ULONG>(big.size()), nullptr));
  ASSERT_EQ(S_OK, stream_->Seek(Move(10), STREAM_SEEK_SET, nullptr));
  IStream* target = nullptr;
  ASSERT_EQ(S_OK, CreateMemoryStream(&target));
  ULARGE_INTEGER read, written;
  // CopyTo starts at the source's current position, 10, and moves it on to 150010. The next call
  // relies on that, and the target's position moves along too, so the second part is appended.
  ASSERT_EQ(S_OK, stream_->CopyTo(target, Size(150000), &read, &written));
  EXPECT_EQ(150000u, read.QuadPart);
  EXPECT_EQ(150000u, written.QuadPart);
  // Asking for more than is left copies the rest.
  ASSERT_EQ(S_OK, stream_->CopyTo(target, Size(1u << 30), &read, &written));
  // 200000 - 150010 leaves 49990 bytes, and running out of source is still S_OK.
  EXPECT_EQ(big.size() - 150010, read.QuadPart);
  // The target received everything but the first 10 bytes: 150000 + 49990 = 199990.
  std::vector<BYTE> back(big.size() - 10);
  ASSERT_EQ(S_OK, target->Seek(Move(0), STREAM_SEEK_SET, nullptr));
  ULONG done = 0;
  ASSERT_EQ(S_OK, target->Read(back.data(), static_cast<ULONG>(back.size()), &done));
  EXPECT_EQ(back.size(), done);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), big.begin() + 10));
  EXPECT_EQ(STG_E_INVALIDPOINTER, stream_->CopyTo(nullptr, Size(1), &read, &written));
  target->Release();
}

// The lambda supplies the suffix of each test name, so a failure tells which kind of stream broke.
INSTANTIATE_TEST_SUITE_P(Both, StreamContractTest, ::testing::Values(Kind::Memory, Kind::File),
                         [](const auto& info) { return info.param == Kind::Memory ? "Memory" : "File"; });

TEST(MemoryStreamTest, ClonesShareBytesWithTheirOwnPosition) {
  IStream* s = nullptr;
  ASSERT_EQ(S_OK, CreateMemoryStreamOnBytes("hello", 5, &s));
  ASSERT_EQ(S_OK, s->Seek(Move(1), STREAM_SEEK_SET, nullptr));
  IStream* c = nullptr;
  // The clone starts at the original's position, 1, and therefore reads "el". That read does not
  // move the original, so the "A" below is written at offset 1 and the clone then sees it.
  ASSERT_EQ(S_OK, s->Clone(&c));
  char buf[8] = {};
  ASSERT_EQ(S_OK, c->Read(buf, 2, nullptr));
  EXPECT_EQ(std::string("el"), buf);
  ASSERT_EQ(S_OK, s->Write("A", 1, nullptr));
  ASSERT_EQ(S_OK, c->Seek(Move(0), STREAM_SEEK_SET, nullptr));
  ASSERT_EQ(S_OK, c->Read(buf, 5, nullptr));
  EXPECT_EQ(std::string("hAllo"), buf);
  c->Release();
  // Far beyond any real content: refused without an attempt to allocate it.
  ASSERT_EQ(S_OK, s->Seek(Move(1ll << 40), STREAM_SEEK_SET, nullptr));
  EXPECT_EQ(STG_E_MEDIUMFULL, s->Write("x", 1, nullptr));
  void* persist = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, s->QueryInterface(IID_IPersistStream, &persist));
  ISequentialStream* seq = nullptr;
  EXPECT_EQ(S_OK, s->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&seq)));
  // The query added a second reference to the same object, so the two releases report 1 and then
  // 0. The clone was counted separately.
  EXPECT_EQ(1u, seq->Release());
  EXPECT_EQ(0u, s->Release());
}

TEST(FileStreamTest, ModesAndOpenFailures) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  IStream* s = nullptr;
  EXPECT_EQ(STG_E_FILENOTFOUND, CreateFileStream(path.c_str(), STGM_READ, &s));
  EXPECT_EQ(nullptr, s);
  // It is the folder that is missing here, which is reported differently from a missing file.
  EXPECT_EQ(STG_E_PATHNOTFOUND, CreateFileStream(dir.File("none/x.bin").c_str(), STGM_READWRITE | STGM_CREATE, &s));
  EXPECT_EQ(STG_E_INVALIDFLAG, CreateFileStream(path.c_str(), STGM_READ | STGM_CREATE, &s));
  // An empty name yields the folder's own path, and a folder cannot be opened as a stream.
  EXPECT_EQ(STG_E_ACCESSDENIED, CreateFileStream(dir.File("").c_str(), STGM_READ, &s));

  ASSERT_EQ(S_OK, CreateFileStream(path.c_str(), STGM_WRITE | STGM_CREATE, &s));
  ASSERT_EQ(S_OK, s->Write("persisted", 9, nullptr));
  char buf[16];
  EXPECT_EQ(STG_E_ACCESSDENIED, s->Read(buf, 1, nullptr));
  EXPECT_EQ(S_OK, s->Commit(STGC_DEFAULT));
  s->Release();
  EXPECT_EQ("persisted", ReadFile(path));

  ASSERT_EQ(S_OK, CreateFileStream(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &s));
  // Preset to a nonzero value, so the 0 checked below must have been written by the refused call.
  ULONG done = 7;
  EXPECT_EQ(STG_E_ACCESSDENIED, s->Write("x", 1, &done));
  EXPECT_EQ(0u, done);
  EXPECT_EQ(STG_E_ACCESSDENIED, s->SetSize(Size(0)));
  STATSTG st;
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(9u, st.cbSize.QuadPart);
  EXPECT_EQ(STGM_READ | STGM_SHARE_DENY_WRITE, st.grfMode);
  ASSERT_NE(nullptr, st.pwcsName);
  std::u16string name(st.pwcsName);
  // The path is plain ASCII, so its UTF-8 byte count equals the UTF-16 length of the returned
  // name.
  EXPECT_EQ(path.size(), name.size());
  EXPECT_EQ(u'n', name.back());
  // Stat allocated the name for the caller, who has to free it.
  CoTaskMemFree(st.pwcsName);
  // Modification time: 1601-based, so after 2020 (132223104000000000).
  ULONGLONG mtime = (static_cast<ULONGLONG>(st.mtime.dwHighDateTime) << 32) | st.mtime.dwLowDateTime;
  EXPECT_GT(mtime, 132223104000000000ull);
  EXPECT_EQ(S_OK, s->Read(buf, 9, &done));
  EXPECT_EQ(0, std::memcmp(buf, "persisted", 9));
  // A non-null start value proves that the failing Clone clears its out parameter.
  IStream* clone = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(E_NOTIMPL, s->Clone(&clone));
  EXPECT_EQ(nullptr, clone);
  s->Release();

  // Without STGM_CREATE an existing file is opened, not truncated.
  ASSERT_EQ(S_OK, CreateFileStream(path.c_str(), STGM_READWRITE, &s));
  // Needed to append: an opened stream starts at offset 0, where the write would replace the "p".
  ASSERT_EQ(S_OK, s->Seek(Move(0), STREAM_SEEK_END, nullptr));
  ASSERT_EQ(S_OK, s->Write("!", 1, nullptr));
  s->Release();
  EXPECT_EQ("persisted!", ReadFile(path));
}

}  // namespace
