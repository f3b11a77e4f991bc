#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "module/script_interface.h"
#include "tasks/text_conversions.h"

namespace velmora {

namespace {

// Script strings end at the text's first NUL, as a string made from the UTF-8 text with
// its length taken from the terminator would.
napi_value makeScriptString(napi_env env, std::u16string_view text) {
  // One pass finds the end and whether the text holds surrogates.
  std::size_t length = 0;
  bool plain = true;
  for (; length < text.size(); ++length) {
    const char16_t unit = text[length];
    if (unit == 0) break;
    if ((unit & 0xF800) == 0xD800) plain = false;
  }
  const std::u16string_view shown = text.substr(0, length);
  napi_value value = nullptr;
  if (plain) {
    // Without surrogates UTF-16 goes to the engine as it stands, with the same result as
    // the detour through UTF-8; with them, that detour turns a lone one into U+FFFD.
    napi_create_string_utf16(env, shown.data(), shown.size(), &value);
  } else {
    const std::string utf8 = utf16ToUtf8ByLength(shown);
    napi_create_string_utf8(env, utf8.data(), utf8.size(), &value);
  }
  return value;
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

// Makes a task's object and stores it in the array. An object literal gives every object the
// seven keys in their order, as plain data properties, and lets the engine make them all of
// one shape, which is many times faster than defining the properties one by one.
constexpr char taskBuilderSource[] =
    "(function (tasks, index, url, cookie, referer, fileName, browser, statClick, specialType) {"
    " tasks[index] = {url: url, cookie: cookie, referer: referer, fileName: fileName,"
    " browser: browser, statClick: statClick, specialType: specialType}; })";

napi_value taskBuilder(napi_env env, BridgeState& state) {
  napi_value builder = nullptr;
  if (state.taskBuilder) {
    napi_get_reference_value(env, state.taskBuilder, &builder);
    return builder;
  }
  napi_value source = nullptr;
  if (napi_create_string_latin1(env, taskBuilderSource, NAPI_AUTO_LENGTH, &source) != napi_ok ||
      napi_run_script(env, source, &builder) != napi_ok ||
      napi_create_reference(env, builder, 1, &state.taskBuilder) != napi_ok) {
    return nullptr;
  }
  return builder;
}

}  // namespace

namespace {

constexpr std::array<const char*, 7> taskKeys = {"url",     "cookie",    "referer",    "fileName",
                                                 "browser", "statClick", "specialType"};

// The script function pays off only for long queues: the engine compiles and keeps code for
// it, which a hand-off of a few tasks does not make up for.
constexpr std::size_t builderQueueLength = 64;

// A task's seven values, in the order of the keys.
void taskValues(napi_env env, const TaskRecord& task, napi_value (&values)[7]) {
  values[0] = makeScriptString(env, task.url);
  values[1] = makeScriptString(env, task.cookie);
  values[2] = makeScriptString(env, task.referer);
  values[3] = makeScriptString(env, task.fileName);
  values[4] = makeScriptString(env, task.browser);
  values[5] = makeScriptString(env, task.statClick);
  napi_create_int32(env, task.specialType, &values[6]);
}

// Defines the seven properties on a new object, as the object literal does.
void storeTasksDirectly(napi_env env, const TaskQueue& tasks, napi_value array) {
  std::array<napi_property_descriptor, taskKeys.size()> properties{};
  for (std::size_t i = 0; i < taskKeys.size(); ++i) {
    napi_create_string_latin1(env, taskKeys[i], NAPI_AUTO_LENGTH, &properties[i].name);
    properties[i].attributes =
        static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  }
  std::uint32_t index = 0;
  for (const TaskRecord& task : tasks) {
    HandleScope taskScope(env);
    napi_value values[7];
    taskValues(env, task, values);
    for (std::size_t i = 0; i < taskKeys.size(); ++i) properties[i].value = values[i];
    napi_value object = nullptr;
    napi_create_object(env, &object);
    napi_define_properties(env, object, properties.size(), properties.data());
    napi_set_element(env, array, index++, object);
  }
}

bool storeTasksWithBuilder(napi_env env, BridgeState& state, const TaskQueue& tasks,
                           napi_value array) {
  napi_value builder = taskBuilder(env, state);
  if (builder == nullptr) return false;
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  napi_value args[9] = {array};
  std::uint32_t index = 0;
  for (const TaskRecord& task : tasks) {
    // Each task's values live in a scope of their own, so a long queue holds no more
    // handles than one task needs.
    HandleScope taskScope(env);
    napi_create_uint32(env, index++, &args[1]);
    napi_value values[7];
    taskValues(env, task, values);
    std::copy(std::begin(values), std::end(values), args + 2);
    napi_call_function(env, undefined, builder, 9, args, nullptr);
  }
  return true;
}

}  // namespace

void deliverNewTasks(napi_env env, BridgeState& state) {
  if (!state.newTaskCallback.registered) return;
  HandleScope scope(env);
  napi_value function = callbackFunction(env, state.newTaskCallback);
  if (function == nullptr) return;
  const std::shared_ptr<const TaskQueue> tasks = takeUndeliveredTasks(state);
  if (!tasks) return;

  napi_value array = nullptr;
  napi_create_array_with_length(env, tasks->size(), &array);
  if (tasks->size() < builderQueueLength || !storeTasksWithBuilder(env, state, *tasks, array)) {
    storeTasksDirectly(env, *tasks, array);
  }
  callScript(env, function, 1, &array);
}

void deliverCommandLine(napi_env env, BridgeState& state) {
  if (!state.commandLineCallback.registered) return;
  HandleScope scope(env);
  napi_value function = callbackFunction(env, state.commandLineCallback);
  if (function == nullptr) return;
  const std::optional<std::u16string> commandLine = takeUndeliveredCommandLine(state);
  if (!commandLine) return;
  napi_value text = makeScriptString(env, *commandLine);
  callScript(env, function, 1, &text);
}

void deliverRightClick(napi_env env, BridgeState& state) {
  if (!state.rightClickCallback.registered) return;
  HandleScope scope(env);
  napi_value function = callbackFunction(env, state.rightClickCallback);
  if (function == nullptr) return;
  const auto pair = takeUndeliveredRightClick(state);
  if (!pair) return;
  napi_value numbers[2] = {nullptr, nullptr};
  napi_create_int32(env, pair->first, &numbers[0]);
  napi_create_int32(env, pair->second, &numbers[1]);
  callScript(env, function, 2, numbers);
}

}  // namespace velmora
