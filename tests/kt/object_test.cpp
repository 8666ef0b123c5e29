// Tests of kt::Object's counting, the interface maps and exceptions thrown inside ktobj.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/ktobj.h"

namespace {

// Counts its destructions so a test can see the object go exactly once.
class Counted : public kt::Object {
 public:
  // The pointer is kept for the object's whole life, so a test declares its counter before the
  // references that hold the object, and the counter is destroyed after them.
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(Counting, NewObjectHoldsNoReferenceAndLastReleaseDeletesOnce) {
  int destroyed = 0;
  Counted* object = new Counted(&destroyed);
  // AddRef and Release return the count after the change, so 1 here means that it was 0 before.
  EXPECT_EQ(1u, object->AddRef()) << "a new object starts with no reference";
  EXPECT_EQ(2u, object->AddRef());
  EXPECT_EQ(1u, object->Release());
  EXPECT_EQ(0, destroyed);
  // The object is gone after this call, so from here on only the local counter may be read.
  EXPECT_EQ(0u, object->Release());
  EXPECT_EQ(1, destroyed) << "deleted by the last release";
}

TEST(Counting, ReferencesHoldOneEachAndReleaseInAnyOrder) {
  int destroyed = 0;
  {
    kt::Reference<Counted> first(new Counted(&destroyed));
    kt::Reference<Counted> second = first;
    // The move empties second, which leaves first and third as the two holders.
    kt::Reference<Counted> third(std::move(second));
    EXPECT_FALSE(second);
    EXPECT_EQ(first.get(), third.get());
    first.reset();
    EXPECT_EQ(0, destroyed);
    // third is the last holder here. A reset that released the old pointer before adding to the
    // new one would take the count from 1 to 0 and delete the object it is about to keep.
    third.reset(third.get());
    EXPECT_EQ(0, destroyed) << "resetting to the object held keeps it";
  }
  EXPECT_EQ(1, destroyed);
}

TEST(Counting, CopyIsANewObjectWithoutReferences) {
  kt::Reference<kt::String> original(new kt::String(L"abc"));
  kt::String* copy = new kt::String(*original);
  EXPECT_EQ(1u, copy->AddRef()) << "the copy does not share the original's count";
  EXPECT_EQ(0u, copy->Release());
  EXPECT_EQ(2u, original->AddRef()) << "the original kept its one reference";
  // Undoes the AddRef of the line before, so that the count is 1 again and original's destructor
  // deletes the string.
  original->Release();
}

TEST(InterfaceMap, ViewsShareTheObjectsCount) {
  int destroyed = 0;
  kt::Reference<Counted> object(new Counted(&destroyed));
  void* view = nullptr;
  ASSERT_EQ(kt::KT_S_OK, object->QueryInterface(kt::IKTComparable::IID, &view));
  ASSERT_NE(nullptr, view);
  // A void pointer carries no type, so it must be cast to exactly the interface that was asked
  // for; a cast to another base would skip the address adjustment.
  auto* comparable = static_cast<kt::IKTComparable*>(view);
  EXPECT_EQ(comparable, static_cast<kt::IKTComparable*>(object.get()));
  object.reset();
  EXPECT_EQ(0, destroyed) << "the view holds the reference QueryInterface added";
  void* back = nullptr;
  ASSERT_EQ(kt::KT_S_OK, comparable->QueryInterface(kt::Object::IID, &back));
  // back was asked for as kt::Object, so it is cast to that first and only then to the comparable
  // base.
  EXPECT_EQ(0, comparable->CompareTo(static_cast<kt::IKTComparable*>(static_cast<kt::Object*>(back)))) << "the same object through two views";
  static_cast<kt::Object*>(back)->Release();
  comparable->Release();
  EXPECT_EQ(1, destroyed);
}

TEST(InterfaceMap, UnknownInterfaceGivesNullAndAddsNoReference) {
  int destroyed = 0;
  Counted* object = new Counted(&destroyed);
  object->AddRef();
  // Starts as a non-null value, so that null afterwards proves the failing call wrote to it.
  void* view = &view;
  EXPECT_EQ(kt::KT_E_NOINTERFACE, object->QueryInterface(kt::log::ILogEntry::IID, &view));
  EXPECT_EQ(nullptr, view);
  EXPECT_EQ(0u, object->Release()) << "still exactly one reference";
  EXPECT_EQ(1, destroyed);
}

TEST(InterfaceMap, ChainedMapsOfADerivedClass) {
  kt::Reference<kt::log::Logger> logger(new kt::log::Logger(kt::String(L"MAP")));
  const kt::InterfaceId* ids[] = {&kt::log::ILevelLogger::IID, &kt::log::ILogger::IID, &kt::log::Logger::IID,
                                  &kt::Object::IID, &kt::IKTComparable::IID, &kt::IKTUnknown::IID};
  for (const kt::InterfaceId* iid : ids) {
    void* view = nullptr;
    ASSERT_EQ(kt::KT_S_OK, logger->QueryInterface(*iid, &view)) << "interface " << std::hex << iid->data1;
    // One cast serves all six views because each interface begins with IKTUnknown's methods.
    // Without this release each pass would leave a reference behind and the logger would never be
    // deleted.
    static_cast<kt::IKTUnknown*>(view)->Release();
  }
  void* view = nullptr;
  ASSERT_EQ(kt::KT_S_OK, logger->QueryInterface(kt::log::ILevelLogger::IID, &view));
  EXPECT_EQ(static_cast<kt::log::ILevelLogger*>(logger.get()), view) << "the view is the object's own base";
  static_cast<kt::log::ILevelLogger*>(view)->Release();
  EXPECT_EQ(kt::KT_E_NOINTERFACE, logger->QueryInterface(kt::log::ILogProcessor::IID, &view));
}

TEST(Exceptions, ThrownInTheLibraryCaughtByTypeHere) {
  // The stream is built inside ktobj.dll; its failure is thrown from there.
  try {
    // The folder is missing, not just the file, because Windows reports the two with different
    // codes and the test expects the one for the path.
    kt::io::FileOutputStream stream(kt::String(L"C:\\kt_no_such_folder\\x\\file.log"), 0);
    FAIL() << "opening a file in a missing folder succeeded";
  } catch (const kt::ResultException& e) {
    EXPECT_EQ(static_cast<long>(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)), e.getResult());
    EXPECT_GT(e.getMessage().getLength(), 0);
  }
  try {
    kt::String(L"abc").replace(7, 0, L"x", -1, 0);
    FAIL() << "a position past the end was accepted";
  } catch (const kt::Exception& e) {
    // This works only if the program and ktobj.dll agree on the class's type information.
    const auto* result = dynamic_cast<const kt::ResultException*>(&e);
    ASSERT_NE(nullptr, result) << "the library's result exception, caught through its base";
    EXPECT_EQ(static_cast<long>(E_INVALIDARG), result->getResult());
  }
}

TEST(Exceptions, CloneOfAnUncopyableClassThrows) {
  kt::Reference<kt::log::Logger> logger(new kt::log::Logger(kt::String(L"X")));
  EXPECT_THROW(logger->clone(), kt::ResultException);
  // text lives on the stack, so no Reference may hold it: the last release would delete it. The
  // clone is on the heap and needs one.
  kt::String text(L"abc");
  kt::Reference<kt::Object> copy(text.clone());
  EXPECT_NE(static_cast<kt::Object*>(&text), copy.get());
  EXPECT_TRUE(copy->equals(&text));
}

}  // namespace
