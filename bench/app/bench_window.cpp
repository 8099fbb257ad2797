// Start-up and page-action costs of the workbench.
//
// 1. Start-up: the time from spawning a process to the first paint of its
//    window, for the workbench's main window (the shell with its eleven pages)
//    and for a minimal Qt dialog with one label, alternating, in the same run.
//    Uses the display if there is one, else the offscreen platform.
// 2. Page actions: each button press through the page logic (dialog model,
//    box reading, conversions, message routing) against the bare library
//    calls it makes, including the OpenSSL registration and the two group
//    builds that every public-key action does on both sides.
// 3. Memory: the growth of the peak resident size while the hash page's ZM
//    reads a large sparse file in file mode (it streams the file).
// The summary prints page/bare time ratios (1.0 = no overhead).
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "CDunmor_PavrelDlg.h"
#include "Lumetra/curve.h"
#include "Lumetra/lumetra.h"
#include "PavrelDlgB64.h"
#include "PavrelDlgChar.h"
#include "PavrelDlgHASH.h"
#include "PavrelDlgSM2KEY.h"
#include "PavrelDlgSM2Point.h"
#include "ui/QtHost.h"

extern char** environ;

namespace {

std::int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---------------------------------------------------------------------------
// Start-up children: show a window, print the time of its first paint, exit.

class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      std::printf("%lld\n", static_cast<long long>(monotonicNs()));
      std::fflush(stdout);
      QTimer::singleShot(0, [] { std::_Exit(0); });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

void ensurePlatform() {
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == '\0') && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
}

int runChild(bool workbench, int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pavrel"));
  FirstPaint watcher;
  if (workbench) {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
      icon.addFile(QStringLiteral(":/icons/pavrel-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
    ui::QtMessageSink messages;
    ui::QtModalRunner modal;
    ui::QtTaskRunner tasks;
    CDunmor_PavrelDlg main(ui::Services{&messages, &modal, &tasks});
    ui::QtDialog window(main.dialog());
    window.installEventFilter(&watcher);
    window.show();
    return application.exec();
  }
  QDialog window;
  window.setWindowTitle(QStringLiteral("Pavrel"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("字符转换"), &window));
  window.installEventFilter(&watcher);
  window.show();
  return application.exec();
}

// Milliseconds from spawning |mode| to its first paint.
double startupMs(const char* mode) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  char self[] = "/proc/self/exe";
  char* args[] = {self, const_cast<char*>(mode), nullptr};
  pid_t pid = 0;
  const std::int64_t start = monotonicNs();
  const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return -1;
  }
  char buffer[64] = {};
  std::size_t got = 0;
  for (ssize_t n; got < sizeof buffer - 1 &&
                  (n = read(pipeFds[0], buffer + got, sizeof buffer - 1 - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const long long shown = std::atoll(buffer);
  return shown > 0 ? static_cast<double>(shown - start) / 1e6 : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void benchmarkStartup() {
  constexpr int kRuns = 15;
  std::vector<double> app;
  std::vector<double> minimal;
  startupMs("--child-minimal");  // warm the file cache for both
  startupMs("--child-workbench");
  for (int i = 0; i < kRuns; ++i) {
    minimal.push_back(startupMs("--child-minimal"));
    app.push_back(startupMs("--child-workbench"));
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const double a = median(app);
  const double m = median(minimal);
  std::printf(
      "start-up to first paint (%s, median of %d): workbench %.1f ms, minimal dialog %.1f ms, "
      "ratio %.2f (target <= 1.5)\n\n",
      platform != nullptr ? platform : "display", kRuns, a, m, m > 0 ? a / m : 0.0);
}

// ---------------------------------------------------------------------------
// Page actions against bare library calls.

using Bytes = std::vector<std::uint8_t>;

struct Context {
  AlgSelections selections{1, 1};
  ui::ImmediateTaskRunner tasks;
  PageContext page{ui::Services{nullptr, nullptr, &tasks}, &selections};
};

// A public key x || y of |curve| as hex, made once by the library's generator.
QString publicKeyHex(const lumetra::Curve& curve) {
  CurveScope curves;
  Bytes x(curve.width()), y(curve.width()), d(curve.width());
  std::size_t xl = x.size(), yl = y.size(), dl = d.size();
  if (curve.generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl) != 0) return {};
  OPENSSL_cleanse(d.data(), d.size());
  x.insert(x.end(), y.begin(), y.end());
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(x.data()), static_cast<qsizetype>(x.size()))
          .toHex()
          .toUpper());
}
const QString& publicKeyHexOf(const lumetra::Curve& curve) {
  static std::map<const lumetra::Curve*, QString> keys;
  auto it = keys.find(&curve);
  if (it == keys.end()) it = keys.emplace(&curve, publicKeyHex(curve)).first;
  return it->second;
}
// The hash selector's id (1 SM3, 2 ZY512) under which the hash page computes
// Z and ZM on |curve|: its identity digest.
int hashSelectorFor(const lumetra::Curve& curve) {
  return curve.id_digest() == ZY_FINAL_512 ? 2 : 1;
}
Bytes pointOf(const QString& hex) {
  const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
  Bytes out(1 + static_cast<std::size_t>(raw.size()), 0x04);
  std::copy(raw.begin(), raw.end(), out.begin() + 1);
  return out;
}
std::string hexOf(const std::uint8_t* data, std::size_t n) {
  std::string s(2 * n + 1, '\0');
  std::size_t cap = s.size();
  Hex_Encode(data, n, s.data(), &cap);
  return s;
}
void libraryTables() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                      nullptr);
}

const QByteArray kText4095(4095, 'q');

void Page_Hash(benchmark::State& state) {
  Context c;
  PavrelDlgHASH page(c.page);
  page.dialog().click(1002);
  page.dialog().click(1006);
  page.dialog().setText(1007, QStringLiteral("abc"));
  for (auto _ : state) page.dialog().click(1);
}
void Bare_Hash(benchmark::State& state) {
  for (auto _ : state) {
    libraryTables();
    CurveScope curves;
    std::uint8_t out[32];
    ZY_Digest(reinterpret_cast<const std::uint8_t*>("abc"), 3, out, ZY_FINAL_SM3);
    benchmark::DoNotOptimize(hexOf(out, 32));
  }
}

void Page_HashFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("m.bin"));
  {
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    Bytes chunk(1 << 20, 0x5A);
    for (int i = 0; i < 16; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  Context c;
  PavrelDlgHASH page(c.page);
  page.dialog().click(1001);
  page.dialog().click(1006);
  page.dialog().setText(1007, path);
  for (auto _ : state) page.dialog().click(1);
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}
void Bare_HashFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("m.bin"));
  {
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    Bytes chunk(1 << 20, 0x5A);
    for (int i = 0; i < 16; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  Bytes buffer(256 * 1024);
  for (auto _ : state) {
    libraryTables();
    CurveScope curves;
    SM3_CTX ctx{};
    SM3_Init(&ctx);
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "rb");
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
      SM3_Update(&ctx, buffer.data(), static_cast<std::uint32_t>(n));
    }
    std::fclose(f);
    std::uint8_t out[32];
    SM3_Final(&ctx, out);
    benchmark::DoNotOptimize(hexOf(out, 32));
  }
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}

void Page_Z(benchmark::State& state, const lumetra::Curve& curve) {
  Context c;
  c.selections.hashAlgId = hashSelectorFor(curve);
  PavrelDlgHASH page(c.page);
  page.dialog().click(1006);
  page.dialog().setText(1008, publicKeyHexOf(curve));
  for (auto _ : state) page.dialog().click(3);
}
void Bare_Z(benchmark::State& state, const lumetra::Curve& curve) {
  const Bytes pub = pointOf(publicKeyHexOf(curve));
  const auto* id = reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID);
  Bytes z(curve.id_digest_length());
  for (auto _ : state) {
    libraryTables();
    CurveScope curves;
    curve.compute_z(z.data(), pub.data(), pub.size(), id, SM2_DEFAULT_USER_ID_LENGTH,
                    curve.id_digest());
    benchmark::DoNotOptimize(hexOf(z.data(), z.size()));
  }
}

void Page_ZM(benchmark::State& state, const lumetra::Curve& curve) {
  Context c;
  c.selections.hashAlgId = hashSelectorFor(curve);
  PavrelDlgHASH page(c.page);
  page.dialog().click(1002);
  page.dialog().click(1006);
  page.dialog().setText(1008, publicKeyHexOf(curve));
  page.dialog().setText(1007, QString::fromLatin1(kText4095));
  for (auto _ : state) page.dialog().click(2);
}
void Bare_ZM(benchmark::State& state, const lumetra::Curve& curve) {
  const Bytes pub = pointOf(publicKeyHexOf(curve));
  const auto* id = reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID);
  const auto* msg = reinterpret_cast<const std::uint8_t*>(kText4095.constData());
  Bytes e(curve.id_digest_length());
  for (auto _ : state) {
    libraryTables();
    CurveScope curves;
    std::size_t n = e.size();
    curve.compute_zm(id, SM2_DEFAULT_USER_ID_LENGTH, pub.data(), msg, 4095, e.data(), &n);
    benchmark::DoNotOptimize(hexOf(e.data(), n));
  }
}

void Page_KeyGen(benchmark::State& state, const lumetra::Curve& curve) {
  Context c;
  c.selections.keyAlgId = curve.key_alg_id();
  PavrelDlgSM2KEY page(c.page);
  for (auto _ : state) page.dialog().click(1);
}
void Bare_KeyGen(benchmark::State& state, const lumetra::Curve& curve) {
  Bytes xy(curve.public_key_length()), d(curve.private_key_length());
  for (auto _ : state) {
    libraryTables();
    CurveScope curves;
    std::size_t xl = curve.width(), yl = curve.width(), dl = d.size();
    curve.generate_key_pair(xy.data(), &xl, xy.data() + curve.width(), &yl, d.data(), &dl);
    benchmark::DoNotOptimize(hexOf(xy.data(), xl + yl));
    benchmark::DoNotOptimize(hexOf(d.data(), dl));
    OPENSSL_cleanse(d.data(), d.size());
  }
}

void Page_Point(benchmark::State& state, const lumetra::Curve& curve) {
  Context c;
  c.selections.keyAlgId = curve.key_alg_id();
  PavrelDlgSM2Point page(c.page);
  page.dialog().click(1003);
  page.dialog().setText(1007, publicKeyHexOf(curve));
  for (auto _ : state) page.dialog().click(1);
}
void Bare_Point(benchmark::State& state, const lumetra::Curve& curve) {
  const Bytes pub = pointOf(publicKeyHexOf(curve));
  for (auto _ : state) {
    libraryTables();
    CurveScope curves;
    benchmark::DoNotOptimize(curve.check_point(pub.data()));
  }
}

void Page_CharEncode(benchmark::State& state) {
  Context c;
  PavrelDlgChar page(c.page);
  page.dialog().click(1002);
  page.dialog().click(1005);
  page.dialog().setText(1007, QString::fromLatin1(kText4095));
  for (auto _ : state) page.dialog().click(1);
}
void Bare_CharEncode(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        hexOf(reinterpret_cast<const std::uint8_t*>(kText4095.constData()), 4095));
  }
}

void Page_B64Encode(benchmark::State& state) {
  Context c;
  PavrelDlgB64 page(c.page);
  page.dialog().click(1002);
  page.dialog().click(1005);
  page.dialog().setText(1007, QString::fromLatin1(kText4095));
  for (auto _ : state) page.dialog().click(1);
}
void Bare_B64Encode(benchmark::State& state) {
  std::string out(4 * 1366 + 1, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base64_Encode(
        reinterpret_cast<const std::uint8_t*>(kText4095.constData()), 4095, out.data()));
  }
}

// ---------------------------------------------------------------------------
// Memory of the hash page's ZM over a file.

// The peak resident size of this process so far, in KiB.
long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs the hash page's ZM in file mode over a sparse file of 256 MiB on each
// curve and prints how much the process's peak resident size grew: a page
// that held the file would grow by about the file's size.
void measureZmFileMemory() {
  constexpr long long kFileBytes = 256LL << 20;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sparse.bin"));
  {
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (f == nullptr || ftruncate(fileno(f), static_cast<off_t>(kFileBytes)) != 0) {
      std::printf("ZM file memory: could not make the sparse file\n\n");
      if (f != nullptr) std::fclose(f);
      return;
    }
    std::fclose(f);
  }
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    Context c;
    c.selections.hashAlgId = hashSelectorFor(*curve);
    PavrelDlgHASH page(c.page);
    page.dialog().click(1001);
    page.dialog().click(1006);
    page.dialog().setText(1008, publicKeyHexOf(*curve));
    page.dialog().setText(1007, path);
    const long before = peakResidentKiB();
    page.dialog().click(2);
    const long after = peakResidentKiB();
    const bool done =
        static_cast<std::size_t>(page.dialog().text(1010).size()) == 2 * curve->id_digest_length();
    std::printf(
        "hash page ZM, file mode, %lld MiB sparse file, %s: %s; peak resident size "
        "%ld KiB before, %ld KiB after (grew %ld KiB)\n",
        kFileBytes >> 20, std::string(curve->label()).c_str(), done ? "computed" : "FAILED", before,
        after, after - before);
  }
  std::printf("\n");
}

// Collects CPU time per benchmark name for the ratio summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  ensurePlatform();
  if (argc > 1 && std::strcmp(argv[1], "--child-workbench") == 0) return runChild(true, argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--child-minimal") == 0) return runChild(false, argc, argv);

  benchmarkStartup();
  measureZmFileMemory();

  std::vector<std::string> pairs = {"Hash_abc", "HashFile_16MiB", "CharEncode_4095",
                                    "B64Encode_4095"};
  benchmark::RegisterBenchmark("Page/Hash_abc", Page_Hash);
  benchmark::RegisterBenchmark("Bare/Hash_abc", Bare_Hash);
  benchmark::RegisterBenchmark("Page/HashFile_16MiB", Page_HashFile);
  benchmark::RegisterBenchmark("Bare/HashFile_16MiB", Bare_HashFile);
  benchmark::RegisterBenchmark("Page/CharEncode_4095", Page_CharEncode);
  benchmark::RegisterBenchmark("Bare/CharEncode_4095", Bare_CharEncode);
  benchmark::RegisterBenchmark("Page/B64Encode_4095", Page_B64Encode);
  benchmark::RegisterBenchmark("Bare/B64Encode_4095", Bare_B64Encode);
  for (const lumetra::Curve* curve : lumetra::Curve::all()) {
    const std::string n(curve->label());
    const lumetra::Curve& s = *curve;
    benchmark::RegisterBenchmark(("Page/Z_" + n).c_str(),
                                 [&s](benchmark::State& st) { Page_Z(st, s); });
    benchmark::RegisterBenchmark(("Bare/Z_" + n).c_str(),
                                 [&s](benchmark::State& st) { Bare_Z(st, s); });
    benchmark::RegisterBenchmark(("Page/ZM4095_" + n).c_str(),
                                 [&s](benchmark::State& st) { Page_ZM(st, s); });
    benchmark::RegisterBenchmark(("Bare/ZM4095_" + n).c_str(),
                                 [&s](benchmark::State& st) { Bare_ZM(st, s); });
    benchmark::RegisterBenchmark(("Page/KeyGen_" + n).c_str(),
                                 [&s](benchmark::State& st) { Page_KeyGen(st, s); });
    benchmark::RegisterBenchmark(("Bare/KeyGen_" + n).c_str(),
                                 [&s](benchmark::State& st) { Bare_KeyGen(st, s); });
    benchmark::RegisterBenchmark(("Page/Point_" + n).c_str(),
                                 [&s](benchmark::State& st) { Page_Point(st, s); });
    benchmark::RegisterBenchmark(("Bare/Point_" + n).c_str(),
                                 [&s](benchmark::State& st) { Bare_Point(st, s); });
    for (const char* what : {"Z_", "ZM4095_", "KeyGen_", "Point_"}) pairs.push_back(what + n);
  }

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::printf(
      "\npage action / bare library call (CPU time; both include the group builds "
      "where the action does them; target <= 1.2)\n");
  for (const std::string& p : pairs) {
    const auto page = collector.times.find("Page/" + p);
    const auto bare = collector.times.find("Bare/" + p);
    if (page == collector.times.end() || bare == collector.times.end() || bare->second <= 0)
      continue;
    std::printf("  %-18s %10.2f us  %10.2f us  ratio %.3f\n", p.c_str(), page->second / 1e3,
                bare->second / 1e3, page->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
