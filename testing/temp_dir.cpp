/*
 * Gives a test its own folder: the constructor creates it, Path, Write and Read take names
 * relative to it, and the destructor deletes the whole tree.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "testing/check.h"

namespace mrv {
namespace test {

TempDir::TempDir(const std::string &prefix) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp puts the chosen name into tmpl itself, so path_ can be set only afterwards.
  Check(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With ec, a failed removal is ignored instead of throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Path(const std::string &name) const {
  // An absolute name would replace path_ altogether.
  return (std::filesystem::path(path_) / name).string();
}

std::string TempDir::Write(const std::string &name, const Bytes &data) const {
  std::string p = Path(name);
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char *>(data.data()),
          static_cast<std::streamsize>(data.size()));
  Check(f.good(), "write temp file");
  return p;
}

Bytes TempDir::Read(const std::string &name) const {
  std::ifstream f(Path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f),
               std::istreambuf_iterator<char>());
}

}  // namespace test
}  // namespace mrv
