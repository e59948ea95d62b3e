#include <algorithm>
#include <cctype>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace velq::bridge {

namespace {

std::string camel(std::string_view snake) {
  std::string out;
  bool up = false;
  for (char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

std::string ts_type(const ArgSpec& a) {
  switch (a.kind) {
    case Kind::Text:
    case Kind::OptText: return "string";
    case Kind::Bool:
    case Kind::OptBool: return "boolean";
    case Kind::U16:
    case Kind::OptU32:
    case Kind::U64:
    case Kind::I64:
    case Kind::Number: return "number";
    case Kind::Record: return a.ts_type.empty() ? "Record<string, unknown>" : a.ts_type;
    case Kind::Word: {
      std::string u;
      for (const auto& w : a.words) u += fmt::format("{}'{}'", u.empty() ? "" : " | ", w);
      return u;
    }
  }
  return "unknown";
}

bool optional_kind(Kind k) { return k == Kind::OptText || k == Kind::OptBool || k == Kind::OptU32; }

constexpr const char* kPrelude = R"(// Typed wrappers of the back-end commands, generated from the command table
// (client/src/bridge/commands.cpp) by velq_gen_commands. Do not edit: change the table and run
// `cmake --build --preset dev --target regen_commands_ts`; a ctest fails when this file is stale.
import { invoke } from '../shared/bridge';

export type JsonObject = Record<string, unknown>;

)";

}  // namespace

std::string generate_typescript(const std::vector<CommandDef>& table) {
  std::string out = kPrelude;
  // The records the results name, then those the arguments name, each once, nested ones first, in
  // table order. Two different records of one name both go out, so tsc refuses the clash.
  std::vector<record::Interface> records;
  auto add = [&](const std::vector<record::Interface>& list) {
    for (const auto& i : list)
      if (std::find(records.begin(), records.end(), i) == records.end()) records.push_back(i);
  };
  for (const auto& d : table) add(d.ts_result.records);
  for (const auto& d : table)
    for (const auto& a : d.args) add(a.records);
  for (const auto& i : records) out += i.text + "\n";
  out += "export const COMMANDS = [\n";
  for (const auto& d : table) out += fmt::format("  '{}',\n", d.name);
  out += "] as const;\nexport type CommandName = (typeof COMMANDS)[number];\n\n";
  out += "export const ASYNC_COMMANDS: readonly CommandName[] = [\n";
  for (const auto& d : table)
    if (d.mode == Mode::Async) out += fmt::format("  '{}',\n", d.name);
  out += "];\n";
  for (const auto& d : table) {
    std::string fn = camel(d.name);
    const std::string& r = d.ts_result.ts;
    out += "\n";
    if (d.raw_body) {
      out += fmt::format("export function {}(body: ArrayBuffer | ArrayBufferView): Promise<{}> {{\n", fn, r);
      out += fmt::format("  return invoke<{}>('{}', body);\n}}\n", r, d.name);
    } else if (d.args.empty()) {
      out += fmt::format("export function {}(): Promise<{}> {{\n", fn, r);
      out += fmt::format("  return invoke<{}>('{}');\n}}\n", r, d.name);
    } else {
      std::string fields;
      for (const auto& a : d.args) {
        bool opt = optional_kind(a.kind);
        fields += fmt::format("  {}{}: {}{};\n", a.key, opt ? "?" : "", ts_type(a), opt ? " | null" : "");
      }
      out += fmt::format("export function {}(args: {{\n{}}}): Promise<{}> {{\n", fn, fields, r);
      out += fmt::format("  return invoke<{}>('{}', args);\n}}\n", r, d.name);
    }
  }
  return out;
}

}  // namespace velq::bridge
