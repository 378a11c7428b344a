/*
 * Turns the name given for a plug-in into a module file, loads it with the host of its format, and
 * recognises the project's own equaliser among the loaded instances. The ending of the name picks
 * CLAP or VST 2.x, and each format has its own resolver and list of folders, where the first match
 * wins. A CLAP plug-in ID travels as a "#ID" suffix: it is taken off for the file search, put back
 * on the resolved path, and split off again by load_plugin.
 */
#include "plugin_host.h"

#include "hosts/clap/clap_host.h"
#include "hosts/vst2/vst2_host.h"
#include "tool_error.h"
#include "dsp/description.h"

#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kOwnClapFile = "nym3bandeq.clap";
constexpr const char* kOwnVst2File = "nym3bandeq.so";

// stat follows symbolic links, so a link to a folder counts as one and the searches go through it.
bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Appends to out, so that several lists can be chained, and drops empty pieces: "/a::/b" adds "/a"
// and "/b".
void split_path_list(const char* list, std::vector<std::string>& out) {
    if (list == nullptr) return;
    const std::string all(list);
    size_t begin = 0;
    while (begin <= all.size()) {
        // The last piece has no colon after it; find then gives npos, which min cuts to the
        // length. begin becomes one more than the length, and the loop ends.
        const size_t end = std::min(all.find(':', begin), all.size());
        if (end > begin) out.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
}

// The folders in dir, in name order.
std::vector<std::string> subdirectories(const std::string& dir) {
    std::vector<std::string> out;
    DIR* handle = ::opendir(dir.c_str());
    // A folder that is missing or cannot be read has no subfolders as far as the search goes, so
    // the search lists may name folders that do not exist.
    if (handle == nullptr) return out;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (is_directory(dir + "/" + name)) out.push_back(dir + "/" + name);
    }
    ::closedir(handle);
    // readdir gives no particular order; sorting makes the same tree always yield the same match.
    std::sort(out.begin(), out.end());
    return out;
}

// The first file called `name` in dir or below it, folders in name order; a few levels
// are enough for any bundle layout and keep a link loop from running away.
std::string find_below(const std::string& dir, const std::string& name, int depth) {
    // Looks in the folder itself first, then goes through each subfolder to the full depth before
    // the next one. A deep match in "a" therefore wins over a shallow one in "b".
    if (is_regular_file(dir + "/" + name)) return dir + "/" + name;
    if (depth == 0) return {};
    for (const std::string& sub : subdirectories(dir))
        if (std::string found = find_below(sub, name, depth - 1); !found.empty()) return found;
    return {};
}

std::string searched_text(const std::vector<std::string>& dirs) {
    // The list starts with the current folder because both resolvers try the bare name there
    // before they search.
    std::string searched = ".";
    for (const std::string& dir : dirs) searched += ", " + dir;
    return searched;
}

// The folder this program is in, from /proc/self/exe (empty if that cannot be read).
std::string own_folder() {
    std::vector<char> buffer(4096);
    // readlink does not terminate the text, so the path is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    const std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where this program's own modules are, relative to it: an installed tree (bin/ beside
// lib/clap and lib/vst) and the build tree (tools/ beside clap/ and vst2/).
std::vector<std::string> own_module_dirs(const char* installed, const char* built) {
    const std::string here = own_folder();
    if (here.empty()) return {};
    std::vector<std::string> dirs;
    for (const std::string& dir : {here + "/../lib/" + installed, here + "/../" + built}) {
        // Resolves the ".." and any links, so that messages show the real folder. It gives null
        // for a folder that does not exist; the unresolved spelling is then kept, so the error can
        // still say where the search looked. The result is malloc'ed and freed here, and free
        // accepts null.
        char* real = ::realpath(dir.c_str(), nullptr);
        dirs.push_back(real != nullptr ? std::string(real) : dir);
        std::free(real);
    }
    return dirs;
}

}  // namespace

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---- CLAP files ------------------------------------------------------------------------

std::vector<std::string> clap_search_dirs() {
    std::vector<std::string> dirs = own_module_dirs("clap", "clap");
    split_path_list(std::getenv("CLAP_PATH"), dirs);
    if (const char* home = std::getenv("HOME")) dirs.push_back(std::string(home) + "/.clap");
    dirs.push_back("/usr/local/lib/clap");
    dirs.push_back("/usr/lib/clap");
    return dirs;
}

// The ID is split off first, so "x.clap#org.example.id" counts too. The test is case-sensitive,
// and ".clap" alone is not a name.
bool is_clap_name(const std::string& name) {
    const std::string file = split_clap_name(name).file;
    return file.size() > 5 && file.compare(file.size() - 5, 5, ".clap") == 0;
}

ClapName split_clap_name(const std::string& name) {
    // A "#" separates only directly after ".clap", so "a#b.clap" remains one file name. The check
    // for at least five characters before it keeps hash - 5 from wrapping round.
    const size_t hash = name.rfind('#');
    if (hash != std::string::npos && hash >= 5 && name.compare(hash - 5, 5, ".clap") == 0)
        return {name.substr(0, hash), name.substr(hash + 1)};
    return {name, {}};
}

std::string resolve_clap_path(const std::string& name) {
    // A name with a slash is taken as a path and returned without a look at the disk, so a wrong
    // one shows up only on loading.
    if (name.find('/') != std::string::npos || is_regular_file(name)) return name;
    const std::vector<std::string> dirs = clap_search_dirs();
    for (const std::string& dir : dirs)
        if (std::string found = find_below(dir, name, 4); !found.empty()) return found;
    throw ToolError("no CLAP module named \"" + name + "\" in " + searched_text(dirs) +
                    " (or their subfolders); give its path with --plugin");
}

// ---- VST 2.x files ---------------------------------------------------------------------

std::vector<std::string> vst2_search_dirs() {
    std::vector<std::string> dirs = own_module_dirs("vst", "vst2");
    split_path_list(std::getenv("VST_PATH"), dirs);
    split_path_list(std::getenv("LXVST_PATH"), dirs);
    if (const char* home = std::getenv("HOME")) dirs.push_back(std::string(home) + "/.vst");
    dirs.push_back("/usr/local/lib/vst");
    dirs.push_back("/usr/lib/vst");
    return dirs;
}

std::string resolve_vst2_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::vector<std::string> candidates = {name};
    // "eq" is tried as "eq" and then as "eq.so", while "eq.so" is tried as it stands. The length
    // test guards the subtraction for names shorter than three.
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".so") != 0)
        candidates.push_back(name + ".so");
    for (const std::string& candidate : candidates)
        if (is_regular_file(candidate)) return candidate;
    const std::vector<std::string> dirs = vst2_search_dirs();
    for (const std::string& dir : dirs) {
        std::vector<std::string> where = {dir};
        // Only the direct subfolders are searched here, unlike the CLAP search, which goes four
        // levels down. Within each folder the exact name comes before the one with ".so" added.
        for (const std::string& sub : subdirectories(dir)) where.push_back(sub);
        for (const std::string& place : where)
            for (const std::string& candidate : candidates)
                if (is_regular_file(place + "/" + candidate)) return place + "/" + candidate;
    }
    throw ToolError("no VST module named \"" + name + "\" in " + searched_text(dirs) +
                    " (or their subfolders); give its path with --plugin");
}

// ---- the choice ------------------------------------------------------------------------

std::string resolve_plugin_path(const std::string& name) {
    if (name.empty()) {
        // An empty variable counts as unset. Its value is returned as it is: no search is made for
        // it, and load_plugin judges its format.
        if (const char* from_env = std::getenv("NYM3BANDEQ_PLUGIN"); from_env && *from_env)
            return from_env;
        // Our own modules, beside this program first (see clap_search_dirs), the CLAP
        // plug-in before the VST2 module, as it designs its filters at the file's rate.
        try {
            return resolve_clap_path(kOwnClapFile);
        } catch (const ToolError& clap_error) {
            // Only a ToolError from the CLAP search leads here. When this search fails too, one
            // message names both files and all the folders.
            try {
                return resolve_vst2_path(kOwnVst2File);
            } catch (const ToolError& vst2_error) {
                throw ToolError(std::string("found no Nym3BandEQ module: looked for ") + kOwnClapFile +
                                " in " + searched_text(clap_search_dirs()) + " and for " + kOwnVst2File +
                                " in " + searched_text(vst2_search_dirs()) +
                                " (each with its subfolders); give one with --plugin or NYM3BANDEQ_PLUGIN");
            }
        }
    }
    if (is_clap_name(name)) {
        const ClapName split = split_clap_name(name);
        // The file on disk does not carry the ID, so the search gets the bare name and the ID is
        // joined on again for load_plugin.
        const std::string file = resolve_clap_path(split.file);
        return split.plugin_id.empty() ? file : file + "#" + split.plugin_id;
    }
    return resolve_vst2_path(name);
}

std::unique_ptr<PluginModule> load_plugin(const std::string& name) {
    const std::string path = resolve_plugin_path(name);
    // The format is judged from the resolved path and not from the typed name, because an empty
    // name can resolve to either format.
    if (is_clap_name(path)) {
        const ClapName split = split_clap_name(path);
        return std::make_unique<ClapModule>(split.file, split.plugin_id);
    }
    return std::make_unique<Vst2Module>(path);
}

bool is_nym3bandeq(const PluginInstance& instance) {
    // A VST 2.x instance is settled here, by its unique ID, exact parameter count, channels and
    // name. It never reaches the comparison of parameter names below.
    if (const auto* vst2 = dynamic_cast<const Vst2Instance*>(&instance))
        return vst2->effect().uniqueID == nym_params::kIdentity.vst2_unique_id &&
               vst2->num_params() == nym_params::kNumParams && vst2->num_inputs() == 2 &&
               vst2->num_outputs() == 2 && vst2->effect_name() == nym_params::kIdentity.name;
    // A CLAP plug-in is known by its id, a stereo pair of channels and its band parameters.
    if (const auto* clap = dynamic_cast<const ClapInstance*>(&instance);
        clap != nullptr && std::string(clap->descriptor().id) != nym_params::kIdentity.clap_id)
        return false;
    // More parameters than the bands need are accepted here, where the VST 2.x test wants the
    // exact number.
    if (instance.name() != nym_params::kIdentity.name || instance.num_inputs() != 2 ||
        instance.num_outputs() != 2 || instance.num_params() < nym_params::kNumParams)
        return false;
    // Each expected name must turn up somewhere among the parameters; their order does not matter.
    for (int32_t row = 0; row < nym_params::kNumParams; ++row) {
        bool found = false;
        for (int32_t i = 0; i < instance.num_params() && !found; ++i)
            found = instance.parameter_name(i) == nym_params::kParameters[row].name;
        if (!found) return false;
    }
    return true;
}
