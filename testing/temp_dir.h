// A private temporary folder, removed with its files when it goes.
#ifndef MORVANE_TESTING_TEMP_DIR_H
#define MORVANE_TESTING_TEMP_DIR_H

#include <filesystem>
#include <string>

#include "testing/bytes.h"

namespace mrv {
namespace test {

class TempDir {
 public:
  // Made below the system's temporary folder, named prefix-XXXXXX.
  explicit TempDir(const std::string &prefix = "mrv-test");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string Path(const std::string &name) const;
  // Writes data to the file name; returns its path.
  std::string Write(const std::string &name, const Bytes &data) const;
  // The file's bytes, empty when it cannot be read.
  Bytes Read(const std::string &name) const;

 private:
  std::string path_;
};

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_TEMP_DIR_H
