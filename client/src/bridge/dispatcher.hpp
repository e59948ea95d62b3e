// The command dispatcher: matches a page's command name exactly against the command table, checks
// the shared objects, decodes the arguments and runs the command, inline on the main thread
// (synchronous) or as a task on the shared runtime (asynchronous). A name without a row, or whose
// module is not in this build, is left to the shell ("Command {} not found"). An exception inside
// a command rejects the call; the program goes on.
//
//   builder.invoke_handler(bridge::make_dispatcher());
//   std::string ts = bridge::generate_typescript(bridge::command_table());
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/command.hpp"
#include "shell/shell.hpp"

namespace velq::bridge {

// Every command of the back end, in name order.
const std::vector<CommandDef>& command_table();

class Dispatcher {
 public:
  explicit Dispatcher(const std::vector<CommandDef>& table);
  // Whether the name was recognised (the call is then answered, now or from a task).
  bool operator()(shell::AppHandle& app, shell::Invocation& inv) const;
  // Runs one recognised command on the calling thread and answers it.
  static void run(shell::AppHandle& app, const CommandDef& def, shell::Invocation& inv);

 private:
  std::unordered_map<std::string_view, const CommandDef*> index_;
};

shell::InvokeHandler make_dispatcher();

// The pages' typed wrappers (client/web/src/generated/commands.ts) for a table; the event map
// (generated/events.ts) comes from app_events_typescript() in app_hub.hpp.
std::string generate_typescript(const std::vector<CommandDef>& table);

}  // namespace velq::bridge
