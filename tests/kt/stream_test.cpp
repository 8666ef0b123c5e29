// Tests of the file stream's open modes and of the UTF-8 writer's encoding and buffering.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/handles.h"
#include "platform/ktobj.h"

namespace {

// Open()'s default mode: it creates a missing file, keeps the content of an existing one and
// writes at its end.
constexpr int32_t kAppendCreate = 10;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
    // GetTempPathW ends its result with a backslash, so the name follows directly. A file left by
    // an earlier run is deleted next, because append mode would add to it.
    path_ = std::wstring(temp) + L"kt_stream_test.log";
    ::DeleteFileW(path_.c_str());
  }
  void TearDown() override { ::DeleteFileW(path_.c_str()); }

  std::string Contents() {
    // Tests call this while their stream is still open for writing, and without FILE_SHARE_WRITE
    // the open would then fail.
    kel::UniqueHandle file(::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    if (!file) return "<missing>";
    // At most 65536 bytes are read; the longest content here is 4111 bytes.
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
  }

  // The result has no reference yet, so the caller puts it in a Reference, which deletes the
  // stream and so ends its use of the file.
  kt::io::FileOutputStream* Open(int32_t mode = kAppendCreate) {
    return new kt::io::FileOutputStream(kt::String(path_.c_str()), mode);
  }

  std::wstring path_;
};

TEST_F(Files, AppendModeCreatesAndNeverTruncates) {
  {
    kt::Reference<kt::io::FileOutputStream> stream(Open());
    EXPECT_EQ(0, stream->getSize()) << "created empty";
    stream->write("abc", 3);
    EXPECT_EQ(3, stream->getSize());
  }
  kt::Reference<kt::io::FileOutputStream> again(Open());
  EXPECT_EQ(3, again->getSize()) << "reopening keeps the content";
  again->write("def", 3);
  again->close();
  // A second close must do nothing and must not throw.
  again->close();
  EXPECT_EQ("abcdef", Contents());
  EXPECT_THROW(again->write("x", 1), kt::ResultException) << "write after close";
}

TEST_F(Files, StreamsOnOneFileAllAppendAtTheEnd) {
  kt::Reference<kt::io::FileOutputStream> first(Open());
  kt::Reference<kt::io::FileOutputStream> second(Open());
  first->write("1", 1);
  second->write("22", 2);
  // If each stream kept its own position, second would write 22 over the 1, and first would go on
  // at offset 1, giving 2333.
  first->write("333", 3);
  EXPECT_EQ("122333", Contents()) << "no stream writes over another's bytes";
}

TEST_F(Files, OtherModes) {
  EXPECT_THROW(Open(0), kt::ResultException) << "without create, a missing file is an error";
  { kt::Reference<kt::io::FileOutputStream>(Open())->write("old content", 11); }
  {
    kt::Reference<kt::io::FileOutputStream> truncating(Open(kt::io::FileOutputStream::ModeTruncate));
    EXPECT_EQ(0, truncating->getSize());
  }
  // The file exists by now, so these two failures come from the mode and not from a missing file.
  EXPECT_THROW(Open(kt::io::FileOutputStream::ModeTruncate | kt::io::FileOutputStream::ModeAppend),
               kt::ResultException);
  EXPECT_THROW(Open(1), kt::ResultException);
}

TEST_F(Files, WriterEncodesUtf8) {
  // Japanese, accented Latin, a character outside the basic plane, and CR LF.
  const wchar_t text[] = L"\x65E5\x672C\x8A9E caf\x00E9 \xD834\xDD1E\r\n";
  {
    kt::Reference<kt::io::FileOutputStream> stream(Open());
    kt::Reference<kt::io::OutputStreamWriter> writer(
        new kt::io::OutputStreamWriter(stream.get(), kt::String(L"UTF-8"), 2048));
    writer->write(kt::String(text));
    writer->close();
  }
  char expected[64] = {};
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, expected, sizeof expected, nullptr, nullptr);
  // The count includes the terminator, as the input length was -1. The text takes 22 bytes, so
  // bytes is 23 and the comparison leaves the last one out.
  ASSERT_GT(bytes, 1);
  EXPECT_EQ(std::string(expected, bytes - 1), Contents());
}

TEST_F(Files, SurrogatePairSplitAcrossWritesAndLoneSurrogates) {
  {
    kt::Reference<kt::io::FileOutputStream> stream(Open());
    kt::Reference<kt::io::OutputStreamWriter> writer(
        new kt::io::OutputStreamWriter(stream.get(), kt::String(L"utf-8"), 2048));
    // The first half of a pair cannot be encoded alone, so the writer has to keep it until the
    // next write shows what follows.
    writer->write(L"\xD834", 1);
    // The literals are split because a and b are hex digits and would be read as part of the
    // escape before them. The last half stays unpaired until the writer is destroyed.
    writer->write(L"\xDD1E" L"a\xDC00" L"b\xD800", -1);
  }
  EXPECT_EQ("\xF0\x9D\x84\x9E" "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", Contents())
      << "a split pair is joined; unpaired halves become U+FFFD";
}

TEST_F(Files, WriterBuffersUntilCloseOrDestruction) {
  kt::Reference<kt::io::FileOutputStream> stream(Open());
  {
    kt::Reference<kt::io::OutputStreamWriter> writer(
        new kt::io::OutputStreamWriter(stream.get(), kt::String(L"UTF-8"), 2048));
    writer->write(kt::String(L"buffered"));
    EXPECT_EQ(0, stream->getSize()) << "still in the 2048-byte buffer";
  }
  // Unlike close(), destruction leaves the stream open: the next writer uses the same one.
  EXPECT_EQ("buffered", Contents()) << "destruction writes the buffer";

  kt::Reference<kt::io::OutputStreamWriter> writer(
      new kt::io::OutputStreamWriter(stream.get(), kt::String(L"UTF-8"), 2048));
  std::wstring big(2049, L'x');
  writer->write(kt::String(L"ab"));
  writer->write(kt::String(big.c_str()));
  // The 8 is the text of the first writer and the 2 is "ab", which has to leave the buffer first
  // to keep the order.
  EXPECT_EQ(8 + 2 + 2049, stream->getSize()) << "a text larger than the buffer goes out at once, after what was buffered";
  writer->write(kt::String(std::wstring(2048, L'y').c_str()));
  EXPECT_EQ(8 + 2 + 2049, stream->getSize()) << "exactly the buffer's size stays buffered";
  // The buffer is full with 2048 characters, so those must reach the file ahead of these four.
  writer->write(kt::String(L"tail"));
  writer->flush();
  EXPECT_EQ("buffered" "ab" + std::string(2049, 'x') + std::string(2048, 'y') + "tail", Contents());
}

TEST_F(Files, WriterRejectsOtherEncodings) {
  kt::Reference<kt::io::FileOutputStream> stream(Open());
  // The name is matched without regard to case, as "utf-8" is accepted in another test.
  EXPECT_THROW(kt::io::OutputStreamWriter(stream.get(), kt::String(L"ISO-8859-1"), 2048), kt::ResultException);
  EXPECT_THROW(kt::io::OutputStreamWriter(stream.get(), kt::String(L"UTF-8"), 0), kt::ResultException);
}

TEST_F(Files, WriterCloseClosesTheStream) {
  kt::Reference<kt::io::FileOutputStream> stream(Open());
  kt::Reference<kt::io::OutputStreamWriter> writer(
      new kt::io::OutputStreamWriter(stream.get(), kt::String(L"UTF-8"), 2048));
  writer->write(kt::String(L"line"));
  writer->close();
  writer->close();
  stream->close();
  EXPECT_EQ("line", Contents());
  // The text would fit in the buffer, but the writer must refuse it at once instead of keeping
  // characters that can no longer be written.
  EXPECT_THROW(writer->write(kt::String(L"more")), kt::ResultException);
}

}  // namespace
