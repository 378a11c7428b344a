// Which files one render call makes: "IN OUT", or with --output-dir and/or --suffix any
// number of inputs, each written under its own name (the suffix put before the
// extension) into the folder, or beside the input when only a suffix is given.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RenderJob {
    std::string in_path;   // "-": standard input
    std::string out_path;  // "-": standard output
};

// Throws UsageError for a command line that names no job, or two jobs writing one file.
std::vector<RenderJob> plan_render_jobs(const std::vector<std::string>& positional,
                                        const std::optional<std::string>& output_dir,
                                        const std::optional<std::string>& suffix);
