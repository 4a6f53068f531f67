// A confirmed download of a 200 MiB release from the loopback HTTPS fake of
// the download site, against `curl -o` of the same file in the same run; the
// file check of that file against `openssl dgst -sha256`; and how far the
// process's peak memory grows during the download, which streams through a
// few fixed buffers whatever the file's size.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_line.h"
#include "network/src/updates/feed_validation.h"
#include "network/src/updates/file_check.h"
#include "network/src/updates/update_check.h"
#include "network/src/updates/update_download.h"
#include "tests/peers/fake_update_server.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "veltar/build_settings.h"

namespace {

using namespace veltar;
using Steady = std::chrono::steady_clock;

constexpr int rounds = 7;
constexpr double download_goal = 1.2;
constexpr double check_goal = 1.1;
const std::string host(build::download_host);
const std::string file_path = "/downloads/VeltarRecorder-0.1.25.exe";

std::string release_bytes() {
  std::string bytes(max_release_size, '\0');
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::copy_n(reinterpret_cast<const char*>(&state), 8, bytes.data() + i);
  }
  return bytes;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return lower_hex(digest, length);
}

// Seconds a call takes. The dirty pages of the run before are put on the disk
// first, so that neither side waits for the other's writes.
template <class Call>
double timed(Call&& call) {
  ::sync();
  const auto began = Steady::now();
  call();
  return std::chrono::duration<double>(Steady::now() - began).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The process's resident peak in KiB ("VmHWM"); "5" into clear_refs resets it.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// The ratio is the median of each round's own: both sides of a round ran
// moments apart, so a load that comes and goes on the machine weighs on both.
// The ratio of the medians and every round's ratio are shown beside it. The
// judged ratio is returned, so the summary line carries the same one.
double print_ratio(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, double goal) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
  const double ratio = median(ratios);
  std::printf("  %-37s %5.2fx (goal <= %.1fx) %-7s ours %.3f s, theirs %.3f s (medians, %.2fx)\n    rounds:", what,
              ratio, goal, ratio <= goal ? "met" : "NOT MET", median(ours), median(theirs),
              median(ours) / median(theirs));
  for (const double each : ratios) std::printf(" %.2fx", each);
  std::printf("\n");
  return ratio;
}

// The real operations without any flush to the disk, to tell the flushes' share apart.
class UnflushedFileOps : public FileOps {
 public:
  Status flush(int) override { return success(); }
  void sync_folder(const std::filesystem::path&) override {}
};

}  // namespace

int main() {
  testing::TempFolder folder;
  testing::FakeUpdateServer server(host);
  if (!server.start()) {
    std::fprintf(stderr, "the fake download site did not start\n");
    return 1;
  }
  const std::string body = release_bytes();
  const Json release = {{"app", "recorder"},
                        {"platform", "windows"},
                        {"sha256", sha256_hex(body)},
                        {"size", body.size()},
                        {"url", "https://" + host + file_path},
                        {"version", "0.1.25"}};
  server.set_answer_for("/downloads/updates.json",
                        {.body = write_json(Json{{"schema", 1}, {"releases", Json::array({release})}})});
  server.set_answer_for(file_path, {.body = body});
  const auto ca_file = folder / "ca.pem";
  std::ofstream(ca_file) << server.reach().trusted_ca_pem;

  ManualClock clock;
  UpdateCache cache;
  UpdateChecker checker(clock, cache, server.reach());
  UpdateDownloader downloader([&](std::string_view app, std::string_view platform, std::string_view current,
                                  bool force) { return checker.check(app, platform, current, force); },
                              clock, server.reach());
  UnflushedFileOps unflushed_ops;
  UpdateDownloader unflushed([&](std::string_view app, std::string_view platform, std::string_view current,
                                 bool force) { return checker.check(app, platform, current, force); },
                             clock, server.reach(), unflushed_ops);
  const auto managed = folder / "managed";
  const auto curl_copy = folder / "curl-copy.exe";

  std::vector<double> ours, ours_unflushed, curl, check, openssl;
  long growth_kib = 0;
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove_all(managed);
    std::filesystem::remove(curl_copy);
    const long before = reset_peak() ? peak_kib() : -1;
    Result<Json> answer = fail("not run");
    ours.push_back(
        timed([&] { answer = downloader.confirm("recorder", "windows", "0.1.24", release, managed, true); }));
    growth_kib = std::max(growth_kib, peak_kib() - before);
    if (!answer || answer->at("alreadyDownloaded") != false) {
      std::fprintf(stderr, "the download failed: %s\n", answer ? "nothing downloaded" : answer.error().c_str());
      return 1;
    }
    std::filesystem::remove_all(managed);
    ours_unflushed.push_back(
        timed([&] { answer = unflushed.confirm("recorder", "windows", "0.1.24", release, managed, true); }));
    curl.push_back(timed([&] {
      testing::ChildProcess run({"curl", "-sS", "--cacert", ca_file.native(), "--connect-to",
                                 host + ":443:127.0.0.1:" + std::to_string(server.port()), "-o", curl_copy.native(),
                                 "https://" + host + file_path});
      run.wait();
    }));
    const std::filesystem::path stored = answer->at("path").get<std::string>();
    bool matched = false;
    check.push_back(timed([&] { matched = file_matches(stored, release); }));
    std::string digest_line;
    openssl.push_back(timed([&] {
      testing::ChildProcess run({"openssl", "dgst", "-sha256", stored.native()});
      digest_line = run.read_line(std::chrono::seconds(60)).value_or("");
      run.wait();
    }));
    if (!matched || digest_line.find(sha256_hex(body)) == std::string::npos) {
      std::fprintf(stderr, "the file check or openssl disagrees with the release\n");
      return 1;
    }
  }
  std::printf("200 MiB release over loopback HTTPS, median of %d rounds:\n", rounds);
  const double download_ratio = print_ratio("verified download / curl -o", ours, curl, download_goal);
  print_ratio("  the same without flushes to the disk", ours_unflushed, curl, download_goal);
  const double check_ratio = print_ratio("file_matches / openssl dgst -sha256", check, openssl, check_goal);
  std::printf("  peak memory growth during the download: %.2f MiB (%.2f%% of the file)\n", growth_kib / 1024.0,
              100.0 * static_cast<double>(growth_kib) * 1024.0 / static_cast<double>(body.size()));
  // Machine-readable twins of the ratios above, for the summary of scripts/bench.
  std::fputs(bench::ratio_line("verified download / curl", download_ratio, download_goal).c_str(), stdout);
  std::fputs(bench::ratio_line("SHA-256 file_matches / openssl dgst", check_ratio, check_goal).c_str(), stdout);
  return 0;
}
