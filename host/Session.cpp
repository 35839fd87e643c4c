/*
 * Checks parsed calls against the loaded plug-in and runs them. ResolveCommands only reads, so a
 * script checked first is refused before its first command has run. RunCalls then takes each call
 * through RunCall and prints its outcome. The calls share session.context, while each gets a mem1
 * block of its own.
 */
#include "host/Session.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

bool ResolveCommands(const HostSession& session, const std::vector<ScriptCall>& calls,
                     const std::string& scriptName, std::string& error) {
  for (const ScriptCall& call : calls) {
    if (FindCommand(session.plugin, call.command) == nullptr) {
      error = scriptName + ":" + std::to_string(call.line) + ": unknown command \"" + call.command + "\"";
      return false;
    }
    // Equal sizes are refused too, because the terminator needs a byte: a 1024-byte block takes at
    // most 1023 characters.
    if (!call.mem1Null && call.mem1Text.size() >= static_cast<std::size_t>(session.mem1Size)) {
      error = scriptName + ":" + std::to_string(call.line) + ": mem1 text does not fit the " +
              std::to_string(session.mem1Size) + "-byte block";
      return false;
    }
  }
  return true;
}

namespace {

std::string TextUpToTerminator(const std::vector<char>& block) {
  // The search is bounded because a command may fill the block and leave no terminator.
  const void* end = std::memchr(block.data(), '\0', block.size());
  const std::size_t n = end != nullptr ? static_cast<const char*>(end) - block.data() : block.size();
  return std::string(block.data(), n);
}

}  // namespace

CallOutcome RunCall(HostSession& session, const ScriptCall& call) {
  KvlCommandFn command = FindCommand(session.plugin, call.command);
  CallOutcome outcome;
  // Recipes do not go through ResolveCommands, so an unknown name can still arrive here.
  if (command == nullptr) {
    outcome.result = -1.0f;
    return outcome;
  }
  std::vector<char> block;
  char* mem1 = nullptr;
  std::int32_t mem1Size = 0;
  if (!call.mem1Null) {
    block.assign(static_cast<std::size_t>(session.mem1Size), '\0');
    // Scripts are checked beforehand; a recipe's text that does not fit with
    // its terminator is cut here rather than written past the block.
    const std::size_t room = block.empty() ? 0 : block.size() - 1;
    // A 4-byte block cuts "abcdef" to "abc"; the zero fill supplies the terminator.
    const std::size_t n = call.mem1Text.size() < room ? call.mem1Text.size() : room;
    if (n > 0) std::memcpy(block.data(), call.mem1Text.data(), n);
    mem1 = block.data();
    mem1Size = session.mem1Size;
  }
  // The comparison after the call covers the whole block, so a change behind the terminator counts
  // as well.
  const std::vector<char> before = block;
  const char* text = call.text ? call.text->c_str() : nullptr;

  const auto start = std::chrono::steady_clock::now();
  outcome.result = command(text, call.value, mem1, mem1Size, nullptr, 0, &session.context);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (session.timeCalls) {
    std::fprintf(stderr, "%s: %.3f ms\n", call.command.c_str(),
                 std::chrono::duration<double, std::milli>(elapsed).count());
  }
  if (mem1 != nullptr && block != before) {
    outcome.mem1Changed = true;
    outcome.mem1Text = TextUpToTerminator(block);
  }
  return outcome;
}

void RunCalls(HostSession& session, const std::vector<ScriptCall>& calls) {
  for (const ScriptCall& call : calls) {
    const CallOutcome outcome = RunCall(session, call);
    std::printf("%s -> %s\n", call.command.c_str(), FormatResult(outcome.result).c_str());
    if (outcome.mem1Changed) std::printf("  mem1: \"%s\"\n", EscapeText(outcome.mem1Text).c_str());
    // Flushed per call, so finished results are out even if a later command crashes.
    std::fflush(stdout);
  }
}
