// The subcommands. Each takes the arguments after its name and returns the exit status;
// failures are thrown as ToolError.
#pragma once

#include <string>
#include <vector>

int run_info(const std::vector<std::string>& args);
int run_render(const std::vector<std::string>& args);
int run_response(const std::vector<std::string>& args);
int run_bench(const std::vector<std::string>& args);
int run_presets(const std::vector<std::string>& args);
