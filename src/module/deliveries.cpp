#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/pending_exception.h"
#include "module/script_interface.h"
#include "tasks/latin1_text.h"
#include "tasks/text_conversions.h"

namespace velmora {

namespace {

// What stands for a string the engine would not make (longer than it allows, or no memory
// for it): the empty string, never a null value, which no property may hold.
napi_value unmadeString(napi_env env) {
  clearPendingException(env);
  napi_value empty = nullptr;
  if (napi_create_string_latin1(env, "", 0, &empty) != napi_ok) napi_get_undefined(env, &empty);
  return empty;
}

// Room for the texts of one delivery on their way to the engine (narrowed, or with lone
// surrogates replaced), kept while it runs.
class NarrowingRoom {
 public:
  // Room for `units` units, or as many bytes.
  char16_t* forText(std::size_t units) {
    if (units_.size() < units) units_.resize(std::max(units, 2 * units_.size()));
    return units_.data();
  }

 private:
  std::u16string units_;
};

// Script strings end at the text's first NUL, as a string made from the UTF-8 text with
// its length taken from the terminator would.
napi_value makeScriptString(napi_env env, std::u16string_view text, NarrowingRoom& room) {
  // One pass finds the end, whether the text is Latin-1 (then narrowed, as the engine
  // keeps it) and, if not, whether it holds surrogates.
  char16_t* room16 = room.forText(text.size());
  char* narrowed = reinterpret_cast<char*>(room16);
  const Latin1Narrowing found = narrowToLatin1(text, narrowed);
  napi_value value = nullptr;
  napi_status status = napi_generic_failure;
  if (found.latin1) {
    status = napi_create_string_latin1(env, narrowed, found.length, &value);
  } else if (!found.surrogates) {
    // Without surrogates UTF-16 goes to the engine as it stands, with the same result as
    // the detour through UTF-8 would give.
    status = napi_create_string_utf16(env, text.data(), found.length, &value);
  } else {
    // That detour turns a lone surrogate into U+FFFD: so does this, with no allocation.
    replaceLoneSurrogates(text.substr(0, found.length), room16);
    status = napi_create_string_utf16(env, room16, found.length, &value);
  }
  return status == napi_ok ? value : unmadeString(env);
}

// A handle scope of the delivery's own around the values it makes.
class HandleScope {
 public:
  explicit HandleScope(napi_env env) : env_(env) { napi_open_handle_scope(env_, &scope_); }
  ~HandleScope() { napi_close_handle_scope(env_, scope_); }
  HandleScope(const HandleScope&) = delete;
  HandleScope& operator=(const HandleScope&) = delete;

 private:
  napi_env env_;
  napi_handle_scope scope_ = nullptr;
};

napi_value callbackFunction(napi_env env, const ScriptCallback& callback) {
  napi_value function = nullptr;
  if (napi_get_reference_value(env, callback.function, &function) != napi_ok) return nullptr;
  return function;
}

// The callback's result is not looked at. What it throws is not caught here: it goes on to
// the runtime as an uncaught exception, as a throw from any event-loop callback would
// (runtimes that would otherwise only warn about it keep that for their own callers).
void callScript(napi_env env, napi_value function, std::size_t argc, const napi_value* argv) {
  napi_value global = nullptr;
  napi_get_global(env, &global);
  if (napi_call_function(env, global, function, argc, argv, nullptr) == napi_pending_exception) {
    napi_value error = nullptr;
    if (napi_get_and_clear_last_exception(env, &error) == napi_ok) napi_fatal_exception(env, error);
  }
}

// The tasks of a long queue are appended to the array by a script function: an object
// literal gives every object the seven keys in their order, as plain data properties, all
// of one shape, which is many times faster than defining the properties one by one. One
// call takes a block of tasks, all their values as arguments: a call per task would cost
// more than the objects. One literal in a loop keeps the function small for the engine's
// optimizing compiler, which a literal for each task of a block would keep busy.
constexpr std::size_t tasksPerBuilderCall = 64;

constexpr char taskBuilderSource[] =
    "(function (tasks, ...values) {"
    " for (var i = 0; i < values.length; i += 7) {"
    " tasks.push({url: values[i], cookie: values[i + 1], referer: values[i + 2],"
    " fileName: values[i + 3], browser: values[i + 4], statClick: values[i + 5],"
    " specialType: values[i + 6]}); } })";

napi_value taskBuilder(napi_env env, ScriptState& script) {
  napi_value builder = nullptr;
  if (script.taskBuilder) {
    napi_get_reference_value(env, script.taskBuilder, &builder);
    return builder;
  }
  napi_value source = nullptr;
  if (napi_create_string_latin1(env, taskBuilderSource, NAPI_AUTO_LENGTH, &source) != napi_ok ||
      napi_run_script(env, source, &builder) != napi_ok ||
      napi_create_reference(env, builder, 1, &script.taskBuilder) != napi_ok) {
    return nullptr;
  }
  return builder;
}

constexpr std::array<const char*, 7> taskKeys = {"url",     "cookie",    "referer",    "fileName",
                                                 "browser", "statClick", "specialType"};

// The script function pays off only for long queues: the engine compiles and keeps code for
// it, which a hand-off of a few tasks does not make up for. Kept at 64 because hosts that
// receive one link at a time should not carry that code.
constexpr std::size_t builderQueueLength = 64;

// Tasks whose values share one handle scope. Values are reused within a block only, so a
// block bounds the handles a long queue holds. A whole number of builder calls.
constexpr std::size_t tasksPerScope = 256;
static_assert(tasksPerScope % tasksPerBuilderCall == 0);

// Makes a task's seven values, in the order of the keys, reusing the script string of the
// previous task's same field when the text is equal: a list's carried-over texts (cookie,
// referrer, browser) repeat from task to task, so most fields of a long list need no new
// string. Only the previous task is compared, which keeps the check and the handles bounded.
class TaskValues {
 public:
  explicit TaskValues(napi_env env) : env_(env) {}
  TaskValues(const TaskValues&) = delete;
  TaskValues& operator=(const TaskValues&) = delete;

  // Forgets the previous task: its values belong to a closed handle scope.
  void forget() { known_ = false; }
  // Makes room for texts of up to `units` units now, so that none is made later.
  void reserve(std::size_t units) { room_.forText(units); }
  // Keeps the previous task's values in `carried`, an array of an enclosing scope, before
  // their scope closes; takeFrom gets them back in the next one. A value the engine does not
  // give back stands as the string it would not make.
  void keepIn(napi_value carried) {
    if (!known_) return;
    for (std::uint32_t i = 0; i < 7; ++i) napi_set_element(env_, carried, i, previousValues_[i]);
  }
  void takeFrom(napi_value carried) {
    if (!known_) return;
    for (std::uint32_t i = 0; i < 7; ++i) {
      if (napi_get_element(env_, carried, i, &previousValues_[i]) != napi_ok) {
        previousValues_[i] = unmadeString(env_);
      }
    }
  }

  void make(const TaskRecord& task, napi_value (&values)[7]) {
    // The tasks of a run are one record: all seven values are the previous task's.
    if (known_ && &task == previousTask_) {
      std::copy(std::begin(previousValues_), std::end(previousValues_), values);
      return;
    }
    previousTask_ = &task;
    const std::u16string_view texts[6] = {task.url,     task.cookie,  task.referer,
                                          task.fileName, task.browser, task.statClick};
    for (std::size_t i = 0; i < 6; ++i) {
      if (!known_ || !sameText(texts[i], previousTexts_[i])) {
        previousValues_[i] = makeScriptString(env_, texts[i], room_);
      }
      // Always this task's text, even when equal: the next task is compared with this one,
      // never with a task further back, whose part of a list's copy may be given back.
      previousTexts_[i] = texts[i];
      values[i] = previousValues_[i];
    }
    if (!known_ || task.specialType != previousSpecialType_) {
      napi_create_int32(env_, task.specialType, &previousValues_[6]);
      previousSpecialType_ = task.specialType;
    }
    values[6] = previousValues_[6];
    known_ = true;
  }

 private:
  static bool sameText(std::u16string_view a, std::u16string_view b) {
    // Texts shared between records are the same characters: no need to compare them. Others
    // are compared as bytes, which the library does many units at a time.
    return a.size() == b.size() &&
           (a.data() == b.data() || a.empty() ||
            std::memcmp(a.data(), b.data(), a.size() * 2) == 0);
  }

  napi_env env_;
  NarrowingRoom room_;
  bool known_ = false;
  // The record and views into the records of the hand-off being delivered, which outlives
  // this.
  const TaskRecord* previousTask_ = nullptr;
  std::u16string_view previousTexts_[6];
  std::int32_t previousSpecialType_ = 0;
  napi_value previousValues_[7] = {};
};

// A list's texts lie in the copy of its container (a TextBlock), which its tasks hold until
// their delivery is over, and the script strings are made from them task by task. Once a
// block of tasks has its strings, the part of the copy that no later task reads goes back to
// the system, so that at the callback the script's strings and the whole copy are not both
// held. A later task reads the texts that it does not carry over from the task before it
// (those are compared with the task before's, and made into strings); a run of one record
// reads none.
class ReadTextRelease {
 public:
  // Plans for long hand-offs whose texts lie in one block (a list) only; where there is no
  // memory for the plan, it plans nothing.
  explicit ReadTextRelease(const HandOffTasks& tasks) noexcept {
    if (tasks.size() < 2 * tasksPerScope) return;
    try {
      plan(tasks);
    } catch (const std::bad_alloc&) {
      block_ = nullptr;
    }
  }

  bool planned() const noexcept { return block_ != nullptr; }
  void cancel() noexcept { block_ = nullptr; }
  // The longest text of the tasks, in units.
  std::size_t longestText() const noexcept { return longest_; }

  // The values of the tasks before `end`, the end of a scope, are made: what lies before
  // every text that a later task reads is given back.
  void madeBefore(std::size_t end) noexcept {
    if (block_ == nullptr) return;
    const std::size_t next = end / tasksPerScope;
    block_->discardBefore(next < lowestFrom_.size() ? lowestFrom_[next] : blockEnd_);
  }

 private:
  // The block of the first task's texts, where it is one that gives back in parts: the
  // tasks of a list read in place have their texts there; others (a list whose texts were
  // copied, a small list) are not looked at further.
  static TextBlock* blockToGiveBack(const TaskRecord& first) noexcept {
    for (SharedText TaskRecord::*field : taskTextFields) {
      TextBlock* block = (first.*field).block();
      if (block != nullptr) return block->mayDiscard() ? block : nullptr;
    }
    return nullptr;
  }

  void plan(const HandOffTasks& tasks) {
    block_ = blockToGiveBack(*tasks.begin());
    if (block_ == nullptr) return;
    const std::size_t scopes = (tasks.size() + tasksPerScope - 1) / tasksPerScope;
    lowestFrom_.assign(scopes, nullptr);
    bool mixed = false;
    // A text that the delivery reads for a task of the scope whose lowest text is `lowest`.
    const auto read = [&](const SharedText& text, const char16_t*& lowest) {
      TextBlock* block = text.block();
      if (block == nullptr) return;
      if (block != block_) mixed = true;
      if (lowest == nullptr || std::less<>()(text.data(), lowest)) lowest = text.data();
    };
    const TaskRecord* previous = nullptr;
    std::size_t index = 0;
    for (const TaskRecord& task : tasks) {
      const char16_t*& lowest = lowestFrom_[index++ / tasksPerScope];
      if (&task == previous) continue;
      // Texts in several blocks: nothing to plan for.
      if (mixed) break;
      for (SharedText TaskRecord::*field : taskTextFields) {
        const SharedText& text = task.*field;
        longest_ = std::max(longest_, text.size());
        if (previous == nullptr) {
          read(text, lowest);
        } else if (text.data() != (previous->*field).data()) {
          read(text, lowest);
          read(previous->*field, lowest);
        }
      }
      previous = &task;
    }
    if (mixed) {
      block_ = nullptr;
      return;
    }
    blockEnd_ = reinterpret_cast<const char16_t*>(block_->data() + block_->size());
    // From each scope on: the lowest of its own and of every later one.
    const char16_t* later = blockEnd_;
    for (std::size_t i = scopes; i-- > 0;) {
      if (lowestFrom_[i] == nullptr || std::less<>()(later, lowestFrom_[i])) lowestFrom_[i] = later;
      later = lowestFrom_[i];
    }
  }

  TextBlock* block_ = nullptr;
  const char16_t* blockEnd_ = nullptr;
  // For each scope, the lowest text that the tasks from its start on read.
  std::vector<const char16_t*> lowestFrom_;
  std::size_t longest_ = 0;
};

// Makes the seven values of each task and passes them on with the task's index. The tasks
// go in blocks, each in a handle scope of its own, so a long queue holds no more handles
// than a block needs; endOfScope() runs before each block's scope closes.
// Once the copy of a list's container is given back in part, no text can be made again:
// so the room for every text is made first, and nothing after it can fail for memory and
// send the tasks back to wait.
// While parts of the copy are given back, the previous task's values go from scope to scope
// in an array of the caller's scope, so that no carried-over text is read again.
template <typename Store, typename EndOfScope>
void forEachTaskValues(napi_env env, const HandOffTasks& tasks, Store store,
                       EndOfScope endOfScope) {
  TaskValues values(env);
  ReadTextRelease release(tasks);
  napi_value carried = nullptr;
  if (release.planned()) {
    values.reserve(release.longestText());
    if (napi_create_array_with_length(env, 7, &carried) != napi_ok) {
      clearPendingException(env);
      release.cancel();
      carried = nullptr;
    }
  }
  HandOffTasks::const_iterator task = tasks.begin();
  for (std::size_t start = 0; start < tasks.size(); start += tasksPerScope) {
    HandleScope blockScope(env);
    if (carried != nullptr) {
      values.takeFrom(carried);
    } else {
      values.forget();
    }
    const std::size_t end = std::min(tasks.size(), start + tasksPerScope);
    for (std::size_t index = start; index < end; ++index, ++task) {
      napi_value taskValues[7];
      values.make(*task, taskValues);
      store(static_cast<std::uint32_t>(index), taskValues);
    }
    endOfScope();
    if (carried != nullptr) values.keepIn(carried);
    release.madeBefore(end);
  }
}

// The key names, kept by the script state from the first delivery on.
bool taskKeyNames(napi_env env, ScriptState& script, napi_value (&names)[7]) {
  napi_value kept = nullptr;
  if (script.taskKeyNames == nullptr) {
    if (napi_create_array_with_length(env, taskKeys.size(), &kept) != napi_ok) return false;
    for (std::size_t i = 0; i < taskKeys.size(); ++i) {
      napi_value name = nullptr;
      if (napi_create_string_latin1(env, taskKeys[i], NAPI_AUTO_LENGTH, &name) != napi_ok ||
          napi_set_element(env, kept, static_cast<std::uint32_t>(i), name) != napi_ok) {
        return false;
      }
    }
    if (napi_create_reference(env, kept, 1, &script.taskKeyNames) != napi_ok) return false;
  } else if (napi_get_reference_value(env, script.taskKeyNames, &kept) != napi_ok) {
    return false;
  }
  for (std::size_t i = 0; i < taskKeys.size(); ++i) {
    if (napi_get_element(env, kept, static_cast<std::uint32_t>(i), &names[i]) != napi_ok) {
      return false;
    }
  }
  return true;
}

// The key names for the hand-offs of one delivery, looked up once in the delivery's outer
// handle scope: a delivery of many short hand-offs would otherwise look them up for each.
struct DeliveryKeyNames {
  bool known = false;
  napi_value names[7] = {};
};

// Defines the seven properties on a new object, as the object literal does.
napi_value storeTasksDirectly(napi_env env, const HandOffTasks& tasks,
                              const DeliveryKeyNames& keys) {
  napi_value array = nullptr;
  if (napi_create_array_with_length(env, tasks.size(), &array) != napi_ok) {
    clearPendingException(env);
    return nullptr;
  }
  std::array<napi_property_descriptor, taskKeys.size()> properties{};
  if (!keys.known) return array;
  for (std::size_t i = 0; i < taskKeys.size(); ++i) {
    properties[i].name = keys.names[i];
    properties[i].attributes =
        static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  }
  forEachTaskValues(
      env, tasks,
      [&](std::uint32_t index, const napi_value (&values)[7]) {
        for (std::size_t i = 0; i < taskKeys.size(); ++i) properties[i].value = values[i];
        napi_value object = nullptr;
        napi_create_object(env, &object);
        napi_define_properties(env, object, properties.size(), properties.data());
        napi_set_element(env, array, index, object);
      },
      [] {});
  return array;
}

// Appends the tasks to an empty array with the builder, a block a call; null when the
// builder cannot be made.
napi_value storeTasksWithBuilder(napi_env env, ScriptState& script, const HandOffTasks& tasks) {
  napi_value builder = taskBuilder(env, script);
  if (builder == nullptr) return nullptr;
  napi_value array = nullptr;
  if (napi_create_array(env, &array) != napi_ok) return nullptr;
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  // The array, then the values of a block's tasks.
  std::array<napi_value, 1 + 7 * tasksPerBuilderCall> args{};
  args[0] = array;
  std::size_t waiting = 0;
  const auto call = [&] {
    if (waiting > 0) {
      napi_call_function(env, undefined, builder, 1 + 7 * waiting, args.data(), nullptr);
    }
    waiting = 0;
  };
  forEachTaskValues(
      env, tasks,
      [&](std::uint32_t, const napi_value (&values)[7]) {
        std::copy(std::begin(values), std::end(values), args.begin() + 1 + 7 * waiting);
        if (++waiting == tasksPerBuilderCall) call();
      },
      // The last tasks of a scope go while their values' scope is open.
      call);
  return array;
}

// The script array of one hand-off's tasks, or null when the engine would not make it.
napi_value tasksArray(napi_env env, ScriptState& script, const HandOffTasks& tasks,
                      const DeliveryKeyNames& keys) {
  napi_value array = nullptr;
  if (tasks.size() >= builderQueueLength) array = storeTasksWithBuilder(env, script, tasks);
  return array != nullptr ? array : storeTasksDirectly(env, tasks, keys);
}

// The function of a registered callback, or null.
napi_value registeredFunction(napi_env env, const ScriptCallback& callback) {
  if (!callback.registered) return nullptr;
  return callbackFunction(env, callback);
}

// Passes on each of `waiting` in turn, oldest first; passOn says whether it could. What the
// engine or the process has no memory for stays whole, with all that follows it, and waits
// again in front, to be passed on later: nothing is dropped, and nothing is passed on
// twice (an element leaves the queue only once its callback has had it).
template <typename Waiting, typename PassOn>
bool passOnInTurn(BridgeState& state, Waiting waiting, PassOn passOn,
                  void (*putBack)(BridgeState&, Waiting) noexcept) {
  bool passedOn = true;
  try {
    while (passedOn && !waiting.empty()) {
      passedOn = passOn(waiting.front());
      if (passedOn) waiting.pop_front();
    }
  } catch (const std::bad_alloc&) {
    passedOn = false;
  }
  if (!passedOn) putBack(state, std::move(waiting));
  return passedOn;
}

}  // namespace

bool deliverNewTasks(napi_env env, BridgeState& state, ScriptState& script) {
  // Without a callback everything waits for one.
  if (!script.newTaskCallback.registered) return true;
  std::deque<HandOffTasks> handOffs = takeWaitingHandOffs(state);
  // A wake-up can find nothing: an earlier delivery took what it was for.
  if (handOffs.empty()) return true;
  HandleScope deliveryScope(env);
  DeliveryKeyNames keys;
  keys.known = taskKeyNames(env, script, keys.names);
  const auto passOn = [&](const HandOffTasks& tasks) {
    HandleScope scope(env);
    // Looked up for each hand-off: a callback may set another one for the next.
    napi_value function = registeredFunction(env, script.newTaskCallback);
    napi_value array = function != nullptr ? tasksArray(env, script, tasks, keys) : nullptr;
    if (array == nullptr) return false;
    callScript(env, function, 1, &array);
    return true;
  };
  const bool passedOn = passOnInTurn(state, std::move(handOffs), passOn, putBackHandOffs);
  endDelivery(state, Channel::newTask);
  return passedOn;
}

bool deliverCommandLine(napi_env env, BridgeState& state, ScriptState& script) {
  if (!script.commandLineCallback.registered) return true;
  std::deque<std::u16string> commandLines = takeWaitingCommandLines(state);
  // Each string is made and handed on before the next is narrowed, so one room serves all.
  NarrowingRoom room;
  const auto passOn = [&](const std::u16string& commandLine) {
    HandleScope scope(env);
    napi_value function = registeredFunction(env, script.commandLineCallback);
    if (function == nullptr) return false;
    napi_value text = makeScriptString(env, commandLine, room);
    callScript(env, function, 1, &text);
    return true;
  };
  const bool passedOn =
      passOnInTurn(state, std::move(commandLines), passOn, putBackCommandLines);
  endDelivery(state, Channel::commandLine);
  return passedOn;
}

void deliverRightClick(napi_env env, BridgeState& state, ScriptState& script) {
  if (!script.rightClickCallback.registered) return;
  HandleScope scope(env);
  napi_value function = callbackFunction(env, script.rightClickCallback);
  if (function == nullptr) return;
  const auto pair = takeWaitingRightClick(state);
  if (!pair) return;
  napi_value numbers[2] = {nullptr, nullptr};
  napi_create_int32(env, pair->first, &numbers[0]);
  napi_create_int32(env, pair->second, &numbers[1]);
  callScript(env, function, 2, numbers);
}

}  // namespace velmora
