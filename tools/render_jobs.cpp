/*
 * Turns the file arguments of a render call into pairs of input and output paths. With neither
 * folder nor suffix, two paths make one pair; otherwise each output name is built from its input's
 * name, and the whole call is refused if two of them agree. Paths are handled purely as text,
 * without a look at the disk.
 */
#include "render_jobs.h"

#include "tool_error.h"

#include <set>

namespace {

std::string output_name(const std::string& in_path, const std::optional<std::string>& output_dir,
                        const std::optional<std::string>& suffix) {
    const size_t slash = in_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : in_path.substr(0, slash);
    std::string name = slash == std::string::npos ? in_path : in_path.substr(slash + 1);
    if (suffix) {
        // With the suffix "-eq", a.b.wav becomes a.b-eq.wav. A dot in first place marks a hidden
        // file, not an extension, so .wav becomes .wav-eq.
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0)
            name += *suffix;
        else
            name = name.substr(0, dot) + *suffix + name.substr(dot);
    }
    return (output_dir ? *output_dir : folder) + "/" + name;
}

}  // namespace

std::vector<RenderJob> plan_render_jobs(const std::vector<std::string>& positional,
                                        const std::optional<std::string>& output_dir,
                                        const std::optional<std::string>& suffix) {
    std::vector<RenderJob> jobs;
    if (!output_dir && !suffix) {
        if (positional.size() != 2)
            throw UsageError("render needs an input and an output file: nym3bandeq render IN OUT "
                             "[options], or several inputs with --output-dir DIR or --suffix S");
        return {{positional[0], positional[1]}};
    }
    if (positional.empty())
        throw UsageError("render --output-dir/--suffix needs at least one input file");
    if (output_dir && output_dir->empty()) throw UsageError("--output-dir needs a folder");
    if (suffix && suffix->empty()) throw UsageError("--suffix needs a text to add to the names");
    std::set<std::string> outputs;
    for (const std::string& in : positional) {
        if (in == "-")
            throw UsageError("standard input has no name to keep; render it as: nym3bandeq render - OUT");
        RenderJob job{in, output_name(in, output_dir, suffix)};
        // An input without a folder gets "./" in front, so a.wav and ./a.wav are found to collide.
        if (!outputs.insert(job.out_path).second)
            throw UsageError("two inputs would both be written to " + job.out_path +
                             "; give them different names or a --suffix");
        jobs.push_back(job);
    }
    return jobs;
}
