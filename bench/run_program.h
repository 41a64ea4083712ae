#pragma once
// Runs a reference program (cp, openssl, sync…) with an argument list, never a
// shell, its output discarded; a benchmark whose reference fails is worthless,
// so any failure aborts (program_status only reports it). Also starts a
// program in the background with some variables of its environment
// replaced, and stops it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace kestrove::bench {

// Runs a program with an argument list, its output discarded; its exit
// status, or -1 when it could not be started or did not exit.
inline int program_status(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline void run_program(std::vector<std::string> args) {
  if (program_status(std::move(args)) != 0) std::abort();
}

// Starts `path` without arguments, in this process's environment with the
// variables of `env` set to the values given there (added when missing).
// Returns the process id, or -1 when it could not be started.
inline pid_t start_program(const std::string& path, const std::map<std::string, std::string>& env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string kv(*e);
    const std::size_t eq = kv.find('=');
    if (eq == std::string::npos || env.count(kv.substr(0, eq)) == 0) env_text.push_back(kv);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& kv : env_text) envp.push_back(kv.data());
  envp.push_back(nullptr);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// Asks a program start_program started to end (SIGTERM) and waits for it.
inline void stop_program(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace kestrove::bench
