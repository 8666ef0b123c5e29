// Tests of the logging classes: entry fields, ownership of field values, the logger's gates and the log writer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "platform/ktobj.h"

namespace {

// Logs through a logger whose processor keeps each entry and formats it, and whose writer collects
// the text in memory. A call to log builds an entry with the enabled fields, the processor's
// formatEntry turns it into a line, and the line reaches the writer, followed by a flush. Tests
// can therefore look at the entry's fields or at the final text. Separate tests count destructor
// calls to pin down who holds references to field values and to the processor.
std::wstring Text(const kt::String& s) { return std::wstring(s.getData(), s.getLength()); }

// The text of a field, or "<none>".
std::wstring FieldText(kt::log::ILogEntry* entry, const wchar_t* name) {
  // getField hands the caller a reference of its own, so it is adopted; wrapping it in the
  // ordinary way would add another and leak the value.
  kt::Reference<kt::Object> value = kt::Reference<kt::Object>::adopt(entry->getField(kt::String(name)));
  return value ? Text(value->toString()) : L"<none>";
}

// Raises the caller's counter when it is destroyed, which makes the moment of the last release
// visible. The counter must outlive the object.
class Counted : public kt::Object {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class CaptureWriter : public kt::io::Writer {
 public:
  // A negative length means the text runs to its terminator, so it is measured here.
  void write(const wchar_t* text, int32_t length) override { written.append(text, length < 0 ? wcslen(text) : length); }
  using kt::io::Writer::write;
  void flush() override { ++flushes; }
  void close() override {}

  std::wstring written;
  int flushes = 0;
};

// Keeps every entry it is handed and writes "name|level|text" lines.
class KeepingWriter : public kt::log::AbstractLogWriter {
 public:
  explicit KeepingWriter(kt::io::Writer* writer, int* destroyed = nullptr)
      : kt::log::AbstractLogWriter(writer), destroyed_(destroyed) {}
  ~KeepingWriter() override {
    if (destroyed_) ++*destroyed_;
  }
  kt::String formatEntry(kt::log::ILogEntry* entry) override {
    // The reference keeps the entry alive after log returns, so tests can read its fields later.
    entries.emplace_back(entry);
    std::wstring line = FieldText(entry, L"name") + L"|" + FieldText(entry, L"level") + L"|" +
                        FieldText(entry, L"text") + L"\n";
    return kt::String(line.c_str(), static_cast<int32_t>(line.size()), 0);
  }

  std::vector<kt::Reference<kt::log::ILogEntry>> entries;

 private:
  int* destroyed_;
};

// The using declarations make these members public, so tests can call every overload directly and
// build an entry without logging it.
class TestLogger : public kt::log::Logger {
 public:
  using kt::log::Logger::Logger;
  using kt::log::Logger::getLogEntry;
  using kt::log::Logger::log;
};

class Logging : public ::testing::Test {
 protected:
  void SetUp() override {
    writer_.reset(new CaptureWriter);
    // The processor writes to `writer_`, so the writer has to be made first.
    processor_.reset(new KeepingWriter(writer_.get()));
    // The padded name shows that trailing spaces are kept, both in the field and in the written
    // line.
    logger_.reset(new TestLogger(kt::String(L"ZUL       ")));
    logger_->setProcessor(processor_.get());
    // A disabled logger drops its entries, so without this most tests here would find none.
    logger_->setEnabled(true);
  }

  // Valid only after something was logged, since back() on an empty vector is undefined. The
  // pointer is borrowed from `entries`.
  kt::log::ILogEntry* Last() { return processor_->entries.back().get(); }

  kt::Reference<CaptureWriter> writer_;
  kt::Reference<KeepingWriter> processor_;
  kt::Reference<TestLogger> logger_;
};

TEST_F(Logging, EntryCarriesEveryEnabledField) {
  logger_->log(4, kt::String(L"first"));
  logger_->log(-3, kt::String(L"second"));
  ASSERT_EQ(2u, processor_->entries.size());
  kt::log::ILogEntry* first = processor_->entries[0].get();
  EXPECT_EQ(L"ZUL       ", FieldText(first, L"name"));
  EXPECT_EQ(L"4", FieldText(first, L"level"));
  EXPECT_EQ(L"first", FieldText(first, L"text"));
  // Each test has a new logger, so its numbering starts at 1, and the second entry gets 2.
  EXPECT_EQ(L"1", FieldText(first, L"sequence"));
  EXPECT_EQ(std::to_wstring(::GetCurrentThreadId()), FieldText(first, L"thread"));
  EXPECT_TRUE(first->hasField(kt::String(L"timestamp")));
  EXPECT_EQ(L"2", FieldText(Last(), L"sequence"));
  EXPECT_EQ(L"-3", FieldText(Last(), L"level"));
  EXPECT_FALSE(first->hasField(kt::String(L"logTo"))) << "log(level, text) adds no destination";
}

TEST_F(Logging, DisabledFieldsAreLeftOut) {
  logger_->enableField(kt::String(L"sequence"), false);
  logger_->enableField(kt::String(L"thread"), false);
  // Enabling fields that are already on must change nothing; only the two switched off above go
  // missing.
  logger_->enableField(kt::String(L"timestamp"), true);
  logger_->enableField(kt::String(L"level"), true);
  logger_->enableField(kt::String(L"text"), true);
  logger_->log(1, kt::String(L"message"));
  ASSERT_EQ(1u, processor_->entries.size());
  for (const wchar_t* name : {L"name", L"timestamp", L"level", L"text"}) {
    EXPECT_TRUE(Last()->hasField(kt::String(name))) << name;
  }
  for (const wchar_t* name : {L"sequence", L"thread", L"logTo"}) {
    EXPECT_FALSE(Last()->hasField(kt::String(name))) << name;
  }
  logger_->enableField(kt::String(L"text"), false);
  logger_->log(1, kt::String(L"message"));
  EXPECT_FALSE(Last()->hasField(kt::String(L"text")));
  EXPECT_TRUE(Last()->hasField(kt::String(L"name"))) << "the name is always there";
  EXPECT_THROW(logger_->enableField(kt::String(L"name"), false), kt::ResultException);
}

TEST_F(Logging, TimestampIsLocalTimeWithMilliseconds) {
  // Read before logging, so it is the lower bound for the stamp.
  SYSTEMTIME before;
  ::GetLocalTime(&before);
  logger_->log(1, kt::String(L"t"));
  std::wstring stamp = FieldText(Last(), L"timestamp");
  ASSERT_EQ(23u, stamp.size()) << "YYYY-MM-DD HH:MM:SS.mmm, got " << std::string(stamp.begin(), stamp.end());
  // A d stands for any digit and other characters must match exactly. The size check above keeps
  // the index within this text.
  const wchar_t shape[] = L"dddd-dd-dd dd:dd:dd.ddd";
  for (size_t i = 0; i < stamp.size(); ++i) {
    if (shape[i] == L'd') {
      EXPECT_TRUE(std::iswdigit(stamp[i])) << "position " << i;
    } else {
      EXPECT_EQ(shape[i], stamp[i]) << "position " << i;
    }
  }
  // The day of the week stays zero, as SystemTimeToFileTime ignores it.
  SYSTEMTIME parsed = {};
  parsed.wYear = static_cast<WORD>(std::stoi(stamp.substr(0, 4)));
  parsed.wMonth = static_cast<WORD>(std::stoi(stamp.substr(5, 2)));
  parsed.wDay = static_cast<WORD>(std::stoi(stamp.substr(8, 2)));
  parsed.wHour = static_cast<WORD>(std::stoi(stamp.substr(11, 2)));
  parsed.wMinute = static_cast<WORD>(std::stoi(stamp.substr(14, 2)));
  parsed.wSecond = static_cast<WORD>(std::stoi(stamp.substr(17, 2)));
  parsed.wMilliseconds = static_cast<WORD>(std::stoi(stamp.substr(20, 3)));
  // Both times are local but converted as if they were UTC; the same offset is in each, so it
  // cancels in the difference.
  FILETIME a, b;
  ASSERT_TRUE(::SystemTimeToFileTime(&before, &a));
  ASSERT_TRUE(::SystemTimeToFileTime(&parsed, &b));
  LONGLONG difference = (static_cast<LONGLONG>(b.dwHighDateTime) << 32 | b.dwLowDateTime) -
                        (static_cast<LONGLONG>(a.dwHighDateTime) << 32 | a.dwLowDateTime);
  // FILETIME counts 100-nanosecond steps, so one millisecond is 10000 and 50000000 is five
  // seconds. A stamp within the same millisecond gives exactly 0, which is allowed.
  EXPECT_GE(difference, 0) << "not before the call";
  EXPECT_LT(difference, 50000000) << "within five seconds of the call";
}

TEST_F(Logging, DisabledLoggerDropsEntries) {
  logger_->setEnabled(false);
  logger_->log(4, kt::String(L"dropped"));
  // An entry can be built while the logger is disabled. It comes with a reference for the caller,
  // hence adopt.
  kt::Reference<kt::log::ILogEntry> entry = kt::Reference<kt::log::ILogEntry>::adopt(
      logger_->getLogEntry(1, kt::String(L"built by hand")));
  logger_->log(entry.get());
  EXPECT_TRUE(processor_->entries.empty());
  EXPECT_EQ(L"", writer_->written);
  logger_->setEnabled(true);
  // The same entry now passes, so the gate is checked when an entry is logged and not when it is
  // built.
  logger_->log(entry.get());
  ASSERT_EQ(1u, processor_->entries.size());
  EXPECT_EQ(L"built by hand", FieldText(Last(), L"text"));
}

TEST_F(Logging, ViewsLogThroughTheObject) {
  void* view = nullptr;
  ASSERT_EQ(kt::KT_S_OK, logger_->QueryInterface(kt::log::ILevelLogger::IID, &view));
  // QueryInterface returns a counted pointer through void*. It must be cast to exactly the
  // interface asked for, because views of one object can have different addresses.
  kt::Reference<kt::log::ILevelLogger> level = kt::Reference<kt::log::ILevelLogger>::adopt(
      static_cast<kt::log::ILevelLogger*>(view));
  level->log(2, kt::String(L"by level"));
  ASSERT_EQ(kt::KT_S_OK, logger_->QueryInterface(kt::log::ILogger::IID, &view));
  kt::Reference<kt::log::ILogger> plain = kt::Reference<kt::log::ILogger>::adopt(static_cast<kt::log::ILogger*>(view));
  plain->log(kt::String(L"plain"));
  ASSERT_EQ(2u, processor_->entries.size());
  EXPECT_EQ(L"2", FieldText(processor_->entries[0].get(), L"level"));
  EXPECT_EQ(L"1", FieldText(Last(), L"level")) << "log(text) is information";
}

TEST_F(Logging, WriterGetsEachFormattedEntryAndAFlush) {
  logger_->log(1, kt::String(L"one"));
  logger_->log(4, kt::String(L"two"));
  EXPECT_EQ(L"ZUL       |1|one\nZUL       |4|two\n", writer_->written);
  // One flush for each entry, so a line does not wait in the writer for the next one.
  EXPECT_EQ(2, writer_->flushes);
}

TEST(LogEntry, FieldValuesBelongToTheEntry) {
  int destroyed = 0;
  kt::Reference<kt::log::LogEntry> entry(new kt::log::LogEntry);
  entry->setField(kt::String(L"logTo"), new Counted(&destroyed));
  EXPECT_TRUE(entry->hasField(kt::String(L"logTo")));
  // This adds the test's own reference, so the value outlives its replacement in the entry two
  // lines down.
  kt::Object* value = entry->getField(kt::String(L"logTo"));
  ASSERT_NE(nullptr, value);
  entry->setField(kt::String(L"logTo"), new kt::String(L"LOG_OS"));
  EXPECT_EQ(0, destroyed) << "the caller's counted value still holds it";
  // Release returns the count left. At 0 the object is gone, so `value` must not be used after
  // this.
  EXPECT_EQ(0u, value->Release());
  EXPECT_EQ(1, destroyed) << "released by the entry when replaced, deleted with the caller's last reference";
  EXPECT_EQ(L"LOG_OS", FieldText(entry.get(), L"logTo"));
  EXPECT_EQ(nullptr, entry->getField(kt::String(L"missing")));

  entry->setField(kt::String(L"other"), new Counted(&destroyed));
  entry->setField(kt::String(L"gone"), new Counted(&destroyed));
  // The counter goes from 1 to 2 here, while the value under "other" lives on until the entry
  // itself is reset and makes it 3.
  entry->setField(kt::String(L"gone"), nullptr);
  EXPECT_EQ(2, destroyed) << "a null value removes the field";
  EXPECT_FALSE(entry->hasField(kt::String(L"gone")));
  entry.reset();
  EXPECT_EQ(3, destroyed) << "the entry releases its values once";
}

TEST(LogEntry, LoggerKeepsItsProcessorUntilItGoes) {
  int destroyed = 0;
  kt::Reference<CaptureWriter> writer(new CaptureWriter);
  kt::Reference<kt::log::Logger> logger(new kt::log::Logger(kt::String(L"L")));
  {
    // The inner scope ends the test's own reference, so from then on only the logger keeps the
    // processor alive.
    kt::Reference<KeepingWriter> processor(new KeepingWriter(writer.get(), &destroyed));
    logger->setProcessor(processor.get());
  }
  EXPECT_EQ(0, destroyed) << "the logger holds a reference";
  // Setting null gives up that last reference, and the processor is destroyed during this call.
  logger->setProcessor(nullptr);
  EXPECT_EQ(1, destroyed);
}

}  // namespace
