#include "protocol/task_list_file_name.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <string>

#include "protocol/task_list_writer.h"
#include "tasklist/task_list_reader.h"

namespace velmora {
namespace {

// The file name the reader makes of a "FILENAME" value.
std::u16string readBack(std::u16string_view value) {
  TaskListWriter writer(TaskListVariant::utf16);
  EXPECT_TRUE(writer.beginTask() && writer.text(taskListKey::url, u"u") &&
              writer.text(taskListKey::fileName, value));
  HandOffTasks tasks;
  readTaskList(TaskListVariant::utf16, writer.bytes().data(), writer.size(), tasks);
  EXPECT_EQ(tasks.size(), 1u);
  return tasks.empty() ? u"" : taskAt(tasks, 0).fileName.str();
}

// Writers escape by these rules and rely on the reader to keep to them: every unit but the
// dropped ones and the backslash stays; a backslash stays only when written as the pair.
TEST(TaskListFileName, TheReaderDropsExactlyTheUnitsTheRuleNames) {
  for (char16_t unit = 1; unit < 0x100; ++unit) {
    if (unit == u'\\') continue;
    const std::u16string name = std::u16string(u"a") + unit + u"b";
    const std::u16string expected = droppedFromTaskListFileName(unit) ? u"ab" : name;
    EXPECT_EQ(readBack(name), expected) << "unit " << static_cast<int>(unit);
  }
  EXPECT_EQ(readBack(u"a\\b"), u"ab");
  EXPECT_EQ(readBack(std::u16string(u"a\\") + taskListBackslashKeeper + u"b"), u"a\\b");
}

TEST(TaskListFileName, AWrittenNameWithBackslashesAnywhereComesBackWhole) {
  for (const std::u16string_view name :
       {u"dir\\name.zip", u"\\", u"\\\\", u"name\\", u"\\lead", u"a\\\\b\\", u"Отчёт\\📦.zip"}) {
    EXPECT_EQ(readBack(taskListFileNameValue(name)), name);
  }
}

}  // namespace
}  // namespace velmora
