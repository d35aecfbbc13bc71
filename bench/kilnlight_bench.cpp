// Measures how Kilnlight keeps pace with its renderer, each figure against a baseline taken in the
// same run so that a busy machine moves both. Run through scripts/bench; --help lists the options.

#include "bench/BenchWindow.h"
#include "bench/CopyServeBench.h"
#include "bench/FindBench.h"
#include "bench/HighlightedRepaintBench.h"
#include "bench/LogViewBench.h"
#include "bench/ProgressBench.h"
#include "bench/SaveBench.h"
#include "bench/StopBench.h"
#include "platform/process/ChildProcess.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// One MiB, 1048576 bytes: it scales every MiB option into bytes, sizes each read buffer, and
// divides bytes back into the MiB shown in the table.
constexpr qint64 mebibyte = qint64{1024} * 1024;

// A double, so that ratios of short durations keep their fractions instead of truncating to whole
// ticks.
double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The best of a figure's repeats. The vector must hold at least one value, which every caller
// meets because repeats are clamped to at least one.
template<typename T>
T smallest(const std::vector<T> &values)
{
    return *std::ranges::min_element(values);
}

// Takes its vector by value, so sorting leaves the caller's order alone. For an even count it
// picks the upper middle: four values give index 2, the third smallest.
template<typename T>
T median(std::vector<T> values)
{
    std::ranges::sort(values);
    return values.at(values.size() / 2);
}

// The limit for moving output: the child writes into the same kind of pipe the application uses,
// and a plain loop reads it into nothing.
Clock::duration pipeToNothing(const QByteArrayList &arguments)
{
    // The clock starts before the launch, so starting the child counts in the limit just as it
    // does for the window's render.
    OutputPipe pipe = OutputPipe::create();
    const int readEnd = pipe.readEnd.get();
    ChildProcess child;
    QByteArray buffer(mebibyte, Qt::Uninitialized);
    const auto start = Clock::now();
    child.launch(arguments, std::move(pipe.writeEnd));
    for (;;) {
        // A read of 0 is the end of output once every write end is closed; any error other than
        // EAGAIN or EINTR also ends the loop.
        const ssize_t count = ::read(readEnd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
            break;
        // EAGAIN means the read returned without data, so poll blocks until more arrives rather
        // than spinning on read; after EINTR the poll simply returns when data is there.
        if (count < 0) {
            pollfd readable{readEnd, POLLIN, 0};
            ::poll(&readable, 1, -1);
        }
    }
    // Taken before the wait for exit, so reaping the child stays out of the limit; the wait is
    // bounded at ten seconds.
    const auto elapsed = Clock::now() - start;
    child.waitForExit(Clock::now() + std::chrono::seconds(10));
    return elapsed;
}

// How long stopping takes without the application: SIGTERM, the pipe read to its end, the child reaped.
Clock::duration stopDirectly(const QByteArrayList &arguments, qint64 readBeforeStop)
{
    // The pipe is read into the buffer until readBeforeStop bytes have passed or the output ends,
    // so the stop lands mid-flood as it does in the window.
    OutputPipe pipe = OutputPipe::create();
    const int readEnd = pipe.readEnd.get();
    ChildProcess child;
    child.launch(arguments, std::move(pipe.writeEnd));
    QByteArray buffer(mebibyte, Qt::Uninitialized);
    qint64 total = 0;
    while (total < readBeforeStop) {
        pollfd readable{readEnd, POLLIN, 0};
        ::poll(&readable, 1, -1);
        const ssize_t count = ::read(readEnd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (count == 0)
            break;
        // A failed read counts as nothing: max with 0 keeps a -1 from lowering the total.
        total += std::max<ssize_t>(count, 0);
    }
    // Only what follows the signal is timed: SIGTERM to the child's whole group, draining the pipe
    // to its end, and the reap.
    const auto start = Clock::now();
    child.signal(SIGTERM, ChildProcess::Reach::WholeGroup);
    for (;;) {
        pollfd readable{readEnd, POLLIN, 0};
        ::poll(&readable, 1, -1);
        const ssize_t count = ::read(readEnd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    // Unlike pipeToNothing, the wait for exit falls inside the measured span, so the figure ends
    // when the child is reaped.
    child.waitForExit(Clock::now() + std::chrono::seconds(10));
    return Clock::now() - start;
}

// From process start to its first window painted, as the probe inside reports it.
Clock::duration startUp(const QString &program)
{
    // The child prints, on standard output, the moment its first window was painted as a tick
    // count of the same steady clock. Subtracting this process's start ticks gives the span from
    // launch to paint.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = Clock::now();
    process.start(program, {});
    // A program that runs over 30 seconds or exits non-zero aborts the whole bench instead of
    // yielding a figure.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("%s did not start and quit cleanly", qPrintable(program));
    const qint64 shown = process.readAllStandardOutput().trimmed().toLongLong();
    return Clock::duration(shown) - start.time_since_epoch();
}

void printLine(const QString &line)
{
    // Qt::endl flushes, so each figure appears as soon as it is measured, even when output goes to
    // a pipe.
    QTextStream(stdout) << line << Qt::endl;
}

// A figure's name, what was measured, against what, and the value, in the table's columns.
QString figureColumns(const char *figure, const QString &measured, const QString &baseline, double value, const char *unit)
{
    // Fixed widths of 26, 26 and 36 characters, with the value at 8.3f and the unit padded to
    // three, so the rows line up under the header printed in main.
    return QString::asprintf("%-26s %-26s %-36s %8.3f%-3s", figure, qPrintable(measured), qPrintable(baseline), value, unit);
}

void printFigure(const char *figure, const QString &measured, const QString &baseline, double value, double target,
                 const char *unit)
{
    printLine(figureColumns(figure, measured, baseline, value, unit)
              + QString::asprintf(" (target <= %g%s) %s", target, unit, value <= target ? "met" : "MISSED"));
}

// A figure shown for what it tells of another, with no target of its own.
void printDiagnostic(const char *figure, const QString &measured, const QString &baseline, double value, const char *unit)
{
    printLine(figureColumns(figure, measured, baseline, value, unit) + QStringLiteral(" (diagnostic)"));
}

// Three decimals of seconds: 1234.5 ms prints as "1.235 s".
QString seconds(Clock::duration duration)
{
    return QStringLiteral("%1 s").arg(milliseconds(duration) / 1000, 0, 'f', 3);
}

// One decimal of MiB: 268435456 bytes prints as "256.0 MiB".
QString mib(double bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / static_cast<double>(mebibyte), 0, 'f', 1);
}

// What the log is fed with, read by read: lines of plain ASCII, the same alternating with lines of
// other scripts, or a log of nothing but line ends.
QByteArrayList feedReads(const QString &kind)
{
    const QByteArray ascii = "Parsing object 0123456789 of the scene: every byte counts, every line is eighty\n";
    // The mixed kind is two reads, fed alternately; the empty-lines kind is one MiB of line feeds.
    // Any other kind, "ascii" included, gets the plain line.
    if (kind == QLatin1String("mixed"))
        return {ascii, "Trace \xE2\x86\x92 ray hits the sphere \xE2\x80\x94 \xCE\xA3 weights \xE2\x89\x88 0.95, caf\xC3\xA9 \xE2\x9C\x93\n"};
    if (kind == QLatin1String("empty-lines"))
        return {QByteArray(mebibyte, '\n')};
    return {ascii};
}

// One fed log's results as printed by a --feed child: the feed's duration, what was shown (UTF-16
// units or lines, as the figures label it), and the growth of peak resident memory in bytes.
struct Fed
{
    Clock::duration elapsed{};
    qint64 shown = 0;
    qint64 peakGrowth = 0;
};

// One fed log in a process of its own, so that its peak memory is its own.
Fed feedInFreshProcess(const QString &kind, qint64 bytes)
{
    // Runs this same executable in its internal --feed mode. The three figures come back on
    // standard output as space-separated numbers, read by position.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--feed"), kind, QStringLiteral("--feed-bytes"), QString::number(bytes)});
    // The limit is 600000 ms, ten minutes, for the largest feed. A timeout or a non-zero exit
    // aborts the bench.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        qFatal("feeding %s did not finish cleanly", qPrintable(kind));
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    // QList::value yields an empty array for a missing position, and toLongLong of that is 0, so a
    // short reply reads as zeros instead of going out of range.
    return {Clock::duration(figures.value(0).toLongLong()), figures.value(1).toLongLong(), figures.value(2).toLongLong()};
}

double perUnit(const Fed &fed)
{
    // Peak growth per unit shown, with the divisor held at least 1. For example, 50 MiB of growth
    // over 25 M units shown gives about 2.1 bytes per unit.
    return static_cast<double>(fed.peakGrowth) / static_cast<double>(std::max<qint64>(fed.shown, 1));
}

void printGap(const QString &figure, const QString &measured, LogViewBench::Duration gap)
{
    // Every gap figure is held to 16 ms, about one frame at 60 Hz.
    printFigure(qPrintable(figure), measured, QStringLiteral("longest main-loop gap"), milliseconds(gap), 16, "ms");
}

// What a user does in a huge log and in one huge line must not freeze the window.
void printViewFigures(qint64 logBytes, qint64 lineBytes)
{
    // Each text is filled into one view: the log is the line with a line feed, many lines; the
    // line is the same words with no line feed, one huge line.
    LogViewBench bench;
    const QString line = QStringLiteral("Parsing object 0123456789 of the scene: every byte counts, every line is eighty ");
    struct Text
    {
        const char *name;
        QString piece;
        qint64 units;
    };
    const std::array texts{Text{"log", line.trimmed() + u'\n', logBytes}, Text{"line", line, lineBytes}};
    for (const auto &text : texts) {
        bench.fill(text.piece, text.units);
        const QString size = mib(static_cast<double>(bench.view().length()));
        // The cursor goes to half the text's length plus three.
        const qsizetype middle = bench.view().length() / 2 + 3;
        // Each action moves the cursor, so placed resets it to the same spot before each action
        // and builds that row's description.
        const auto placed = [&](const char *action) {
            bench.placeCursor(middle);
            return QStringLiteral("%1 %2, %3").arg(QLatin1String(action), QLatin1String(text.name), size);
        };
        printGap(QStringLiteral("10 End"), placed("End in the"), bench.press(QKeyCombination(Qt::NoModifier, Qt::Key_End)));
        printGap(QStringLiteral("10 Ctrl+Right"), placed("Ctrl+Right in the"), bench.press(QKeyCombination(Qt::ControlModifier, Qt::Key_Right)));
        printGap(QStringLiteral("10 double-click"), placed("word in the"), bench.doubleClickAtCursor());
        printGap(QStringLiteral("10 accessible word"), placed("word query in the"), bench.accessibleWordAtCursor());
    }
    // The loop's last fill was the huge line, so the log is filled again before copy-all and save
    // are measured on it.
    bench.fill(texts[0].piece, texts[0].units);
    printGap(QStringLiteral("11 copy all"), QStringLiteral("Ctrl+C of %1").arg(mib(static_cast<double>(bench.view().length()))), bench.copyAll());
    const SaveBench::Figures saved = SaveBench::save(bench.view());
    // Saving is held to 2000 ms in all and, separately, to a 16 ms longest gap while it runs. The
    // plain write and sync, and the idle gap, are the baselines.
    printFigure("13 save log", seconds(saved.elapsed) + QStringLiteral(" for ") + mib(static_cast<double>(saved.bytes)),
                QStringLiteral("one write and sync ") + seconds(saved.plainWrite), milliseconds(saved.elapsed), 2000, "ms");
    printFigure("13 save log", QStringLiteral("while saving"), QStringLiteral("idle loop %1 ms").arg(milliseconds(saved.idleGap), 0, 'f', 1),
                milliseconds(saved.longestGap), 16, "ms");
    // Each script piece ends in a line feed, and the fill asks for the piece's length times rows
    // units, 26 lines' worth, so the repaint covers that many rows of the text.
    constexpr int rows = 26;
    bench.setRows(rows);
    const std::array scripts{Text{"emoji", QStringLiteral(u"\U0001F600\U0001F680\U0001F525 ok \U0001F44D\U0001F3FD ").repeated(12) + u'\n', 0},
                             Text{"mixed-direction", QStringLiteral(u"line \u05E9\u05DC\u05D5\u05DD 42 \u0645\u0631\u062D\u0628\u0627 end ").repeated(6) + u'\n', 0}};
    for (const auto &script : scripts) {
        bench.fill(script.piece, script.piece.size() * rows);
        printGap(QStringLiteral("11 repaint"), QStringLiteral("%1 rows of %2 text").arg(rows).arg(QLatin1String(script.name)), bench.repaint());
        printGap(QStringLiteral("11 highlighted repaint"), QStringLiteral("%1 rows of %2 text").arg(rows).arg(QLatin1String(script.name)),
                 HighlightedRepaintBench::repaint(script.piece, rows));
    }
}

// The flood again, on a real display with an accessibility tool's bus listening: the log must
// keep pace while it tells the tool what arrived.
void printAccessibleIngest(const QString &scenePath, qint64 floodBytes, int repeats)
{
    // A first render of a 100000-byte flood brings the accessibility bridge up before the check,
    // and keeps that cost out of the timed runs.
    const QByteArrayList floodArguments{FLOOD_RENDERER};
    BenchWindow window(QStringLiteral(FLOOD_RENDERER), scenePath);
    qputenv("BENCH_FLOOD_BYTES", "100000");
    window.render();
    // The bridge to the accessibility bus comes up once the main loop has run.
    if (!QAccessible::isActive() || QGuiApplication::platformName() != QLatin1String("xcb"))
        qFatal("run with QT_QPA_PLATFORM=xcb and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on an accessibility bus");
    // The measured floods take the full size, which reaches the renderer through the environment
    // its process starts with.
    qputenv("BENCH_FLOOD_BYTES", QByteArray::number(floodBytes));
    std::vector<Clock::duration> limits;
    std::vector<Clock::duration> elapsed;
    for (int run = 0; run < repeats; ++run) {
        // Each window render is paired with a fresh pipe-to-nothing limit. The best of each is
        // compared, with a ratio of at most 4 as the target.
        limits.push_back(pipeToNothing(floodArguments));
        elapsed.push_back(window.render().elapsed);
    }
    printFigure("12 accessible ingest (xcb)", seconds(smallest(elapsed)) + QStringLiteral(" for ") + mib(static_cast<double>(floodBytes)),
                QStringLiteral("pipe to nothing ") + seconds(smallest(limits)), milliseconds(smallest(elapsed)) / milliseconds(smallest(limits)), 4, "x");
}

// Another program pastes the whole huge log from the clipboard, on X.
void printServedCopy(qint64 logBytes)
{
    LogViewBench bench;
    bench.fill(QStringLiteral("Parsing object 0123456789 of the scene: every byte counts, every line is eighty\n"), logBytes);
    // Two kinds of paste are reported: the figure uses the longest gap while a paste is served
    // after encoding; the line after it gives the timing and the gap of a paste made before then.
    const CopyServeBench::Figures served = CopyServeBench::serve(bench.view());
    const QString pasted = QStringLiteral("xclip -o of %1").arg(mib(static_cast<double>(served.bytes)));
    printFigure("15 serve copy (xcb)", pasted, QStringLiteral("idle loop %1 ms").arg(milliseconds(served.idleGap), 0, 'f', 1),
                milliseconds(served.built.longestGap), 16, "ms");
    printLine(QStringLiteral("   pasted in %1 once encoded; pasted before then: %2, longest gap %3 ms")
                  .arg(seconds(served.built.elapsed), seconds(served.early.elapsed))
                  .arg(milliseconds(served.early.longestGap), 0, 'f', 1));
}

void printStop(const char *figure, const StopBench::Stop &stop)
{
    printFigure(figure, StopBench::describe(stop), QStringLiteral("idle loop %1 ms").arg(milliseconds(stop.idleGap), 0, 'f', 1),
                milliseconds(stop.longestGap), 16, "ms");
}

// Reading progress, on and off: the flood through the window, and, as diagnostics, the main
// thread's time for log lines and for POV-Ray's progress lines fed in-process; against itself, only
// the flood with neither way reading. The preferences in HOME name a scene.
void printProgressFigures(qint64 floodBytes, qint64 progressBytes, int runs, bool againstItself)
{
    // Set before any render so that every flood in figure 17 has the same size.
    qputenv("BENCH_FLOOD_BYTES", QByteArray::number(floodBytes));
    const ProgressBench::Medians flooded = ProgressBench::render(QStringLiteral(FLOOD_RENDERER), runs, againstItself);
    const QString measured = seconds(flooded.reading) + QStringLiteral(" for ") + mib(static_cast<double>(floodBytes));
    const QString baseline = QStringLiteral("not read %1, median of %2").arg(seconds(flooded.notReading)).arg(runs);
    const double ratio = milliseconds(flooded.reading) / milliseconds(flooded.notReading);
    // Against itself, the A/A ratio is printed as a diagnostic only, and the in-process ingest
    // figures are skipped.
    if (againstItself) {
        printDiagnostic("17 A/A, nothing read", measured, baseline, ratio, "x");
        return;
    }
    // The flood with progress read may take at most 5% longer than the flood without it, both
    // being medians of alternating runs.
    printFigure("17 ingest, progress read", measured, baseline, ratio, 1.05, "x");
    for (const auto flood : {ProgressBench::Flood::LogLines, ProgressBench::Flood::ProgressLines}) {
        // The in-process feeds use their own progress size and runs; their ratios are diagnostics,
        // with no target.
        const ProgressBench::Medians progress = ProgressBench::ingest(flood, progressBytes, runs);
        printDiagnostic(flood == ProgressBench::Flood::LogLines ? "17 main thread, log lines" : "17 main thread, progress",
                        seconds(progress.reading) + QStringLiteral(" CPU, ") + mib(static_cast<double>(progressBytes)),
                        QStringLiteral("progress not read ") + seconds(progress.notReading), milliseconds(progress.reading) / milliseconds(progress.notReading), "x");
    }
}

// Stops of Debian's POV-Ray at 1600x1200, and of a renderer deaf to SIGTERM, must not freeze the window.
void printStopFigures(const QString &povray, const QString &sceneSource, const QDir &scratch, int repeats)
{
    // The scene is copied into the scratch directory, and an ini with Display=Off is named by
    // POVINI, so POV-Ray reads both from below HOME.
    const QString scene = scratch.filePath(QStringLiteral("stop.pov"));
    QFile ini(scratch.filePath(QStringLiteral("stop.ini")));
    if (!QFile::copy(sceneSource, scene) || !ini.open(QIODevice::WriteOnly) || ini.write("Display=Off\n") < 0)
        qFatal("cannot write %s", qPrintable(scratch.path()));
    ini.close();
    qputenv("POVINI", ini.fileName().toUtf8());
    // An empty POV-Ray path skips the real stops; the renderer deaf to SIGTERM is always stopped,
    // once.
    if (!povray.isEmpty()) {
        StopBench stopping(povray, scene);
        stopping.setImage(QStringLiteral("1600"), QStringLiteral("1200"));
        // Each real stop is measured twice, once with output still waiting in the pipe and once
        // with none, and each reports the worst of its repeats.
        for (const bool waiting : {true, false})
            printStop(waiting ? "16 Stop, output waiting" : "16 Stop, none waiting", stopping.worstStop(QStringLiteral("Rendered "), waiting, repeats));
    }
    StopBench deaf(StopBench::writeDeafRenderer(scratch.path()), scene);
    printStop("16 Stop, deaf to SIGTERM", deaf.worstStop(QStringLiteral("Rendered "), true, 1));
}

void printFindFigures(qint64 logBytes)
{
    // Typing a word into find must keep gaps under 16 ms, reach the first match within 50 ms of
    // the first key, and finish the count within 1000 ms of the last key.
    FindBench bench(logBytes);
    const FindBench::Figures find = bench.typeWord();
    const QString log = QStringLiteral("a word typed, ") + mib(static_cast<double>(find.logUnits));
    printGap(QStringLiteral("14 find, typing"), log, find.longestGap);
    // The match's distance from the caret is shown in MiB.
    printFigure("14 find, first match", QStringLiteral("%1 MiB from the caret").arg(static_cast<double>(find.distance) / mebibyte, 0, 'f', 1),
                QStringLiteral("from the first key"), milliseconds(find.firstMatch), 50, "ms");
    printFigure("14 find, count", find.status, QStringLiteral("from the last key"), milliseconds(find.count), 1000, "ms");
}

} // namespace

int main(int argc, char *argv[])
{
    // Each mode option below runs only its own figures and returns. With none set, every figure
    // runs in order, progress last.
    const QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kilnlight's performance figures, each against a baseline of the same run."));
    parser.addHelpOption();
    const QCommandLineOption floodOption(QStringLiteral("flood-mib"), QStringLiteral("Size of the output flood."), QStringLiteral("MiB"), QStringLiteral("256"));
    const QCommandLineOption repeatOption(QStringLiteral("repeats"), QStringLiteral("Runs per timed figure; the best counts."), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption povrayOption(QStringLiteral("povray"), QStringLiteral("POV-Ray for the real render; empty skips it."), QStringLiteral("path"), QStringLiteral("/usr/bin/povray"));
    const QCommandLineOption sceneOption(QStringLiteral("scene"), QStringLiteral("Scene for the real render."), QStringLiteral("file"), QStringLiteral(DEMO_SCENE));
    const QCommandLineOption mixedOption(QStringLiteral("mixed-mib"), QStringLiteral("Size of the mixed-script flood, one line a read."), QStringLiteral("MiB"), QStringLiteral("32"));
    const QCommandLineOption linesOption(QStringLiteral("empty-lines"), QStringLiteral("Lines of the log of empty lines."), QStringLiteral("n"), QStringLiteral("20000000"));
    const QCommandLineOption feedOption(QStringLiteral("feed"), QStringLiteral("Internal: feed one log of this kind here and print its figures."), QStringLiteral("kind"));
    const QCommandLineOption feedBytesOption(QStringLiteral("feed-bytes"), QStringLiteral("Internal: bytes to feed."), QStringLiteral("n"));
    const QCommandLineOption lineOption(QStringLiteral("line-mb"), QStringLiteral("Size of the one huge line."), QStringLiteral("MB"), QStringLiteral("500"));
    const QCommandLineOption progressOnlyOption(QStringLiteral("progress"), QStringLiteral("Only the figures of reading progress."));
    const QCommandLineOption progressOption(QStringLiteral("progress-mib"), QStringLiteral("Size of the flood of progress lines."), QStringLiteral("MiB"), QStringLiteral("64"));
    // On a shared host the median of five moves by more than the 5% it is to show; more runs settle it.
    const QCommandLineOption progressRunsOption(QStringLiteral("progress-runs"), QStringLiteral("Alternating runs each way for the progress figures."), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption againstItselfOption(QStringLiteral("progress-against-itself"),
                                                 QStringLiteral("Only figure 17 with neither way reading progress, to see the host's noise."));
    const QCommandLineOption findOption(QStringLiteral("find"), QStringLiteral("Only the find figures."));
    const QCommandLineOption accessibleOption(QStringLiteral("accessible"), QStringLiteral("Only the flood with accessibility active, on X."));
    const QCommandLineOption serveOption(QStringLiteral("serve-copy"), QStringLiteral("Only a copy pasted by xclip, on X."));
    const QCommandLineOption stopsOption(QStringLiteral("stops"), QStringLiteral("Only the figures of stopping a render."));
    parser.addOptions({floodOption, repeatOption, povrayOption, sceneOption, mixedOption, linesOption, feedOption, feedBytesOption, lineOption, accessibleOption, serveOption, stopsOption, findOption, progressOnlyOption, progressOption, progressRunsOption, againstItselfOption});
    parser.process(application);
    const qint64 floodBytes = parser.value(floodOption).toLongLong() * mebibyte;
    // Repeat counts are clamped to at least one, so smallest and median never get an empty vector.
    // A non-numeric value parses as 0 and becomes 1.
    const int repeats = std::max(parser.value(repeatOption).toInt(), 1);
    const QString povray = parser.value(povrayOption);
    const int progressRuns = std::max(parser.value(progressRunsOption).toInt(), 1);

    // Debian's POV-Ray reads scenes only below HOME, /tmp and the working directory.
    const QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/kilnlight-bench-XXXXXX"));
    // Children inherit this HOME, so preferences and scenes written by the bench go into the
    // scratch directory as well.
    qputenv("HOME", scratch.path().toUtf8());
    const QByteArrayList floodArguments{FLOOD_RENDERER};

    // The --feed mode is the child side of feedInFreshProcess: one feed, three numbers printed,
    // exit.
    if (parser.isSet(feedOption)) {
        BenchWindow window(QStringLiteral(FLOOD_RENDERER), scratch.filePath(QStringLiteral("flood.pov")));
        // The window painted first, so that its fonts and caches count as they were before.
        window.idleLongestGap();
        // Growth is measured from the peak after the idle paint, so the figure counts only what
        // the feed added.
        const qint64 peakBefore = BenchWindow::peakResidentBytes();
        const BenchWindow::Run run = window.feed(feedReads(parser.value(feedOption)), parser.value(feedBytesOption).toLongLong());
        printLine(QString::asprintf("%lld %lld %lld", static_cast<long long>(run.elapsed.count()), static_cast<long long>(run.shown),
                                    static_cast<long long>(run.peakResidentBytes - peakBefore)));
        return 0;
    }

    // The header row uses the same column widths as figureColumns. The first mode option that is
    // set decides what follows.
    printLine(QString::asprintf("%-26s %-26s %-36s %s", "figure", "measured", "baseline", "value"));
    if (parser.isSet(stopsOption)) {
        printStopFigures(povray, parser.value(sceneOption), QDir(scratch.path()), repeats);
        return 0;
    }
    if (parser.isSet(progressOnlyOption) || parser.isSet(againstItselfOption)) {
        // ProgressBench's windows render whatever scene the preferences name, so the scene must be
        // named before those figures.
        BenchWindow::namePreferredScene(scratch.filePath(QStringLiteral("flood.pov")));
        printProgressFigures(floodBytes, parser.value(progressOption).toLongLong() * mebibyte, progressRuns, parser.isSet(againstItselfOption));
        return 0;
    }
    if (parser.isSet(findOption)) {
        printFindFigures(floodBytes);
        return 0;
    }
    if (parser.isSet(accessibleOption)) {
        printAccessibleIngest(scratch.filePath(QStringLiteral("flood.pov")), floodBytes, repeats);
        printGap(QStringLiteral("11 highlighted repaint (xcb)"), QStringLiteral("26 rows of log text"),
                 HighlightedRepaintBench::repaint(QStringLiteral("Parsing object 0123456789 of the scene: every byte counts\n"), 26));
        printServedCopy(floodBytes);
        return 0;
    }
    if (parser.isSet(serveOption)) {
        printServedCopy(floodBytes);
        return 0;
    }

    {
        // The scope ends the flood window before the real render creates its own.
        BenchWindow window(QStringLiteral(FLOOD_RENDERER), scratch.filePath(QStringLiteral("flood.pov")));
        // The first render pays for fonts and caches, not for the log.
        qputenv("BENCH_FLOOD_BYTES", "100000");
        window.render();
        qputenv("BENCH_FLOOD_BYTES", QByteArray::number(floodBytes));
        std::vector<Clock::duration> limits;
        std::vector<BenchWindow::Run> runs;
        const qint64 peakBefore = BenchWindow::peakResidentBytes();
        for (int run = 0; run < repeats; ++run) {
            limits.push_back(pipeToNothing(floodArguments));
            runs.push_back(window.render());
        }
        // Memory is taken from the first measured run's peak and its bytes shown, time from the
        // best run, and the gap from the worst run.
        const qint64 peakGrowth = runs.front().peakResidentBytes - peakBefore;
        const auto best = std::ranges::min(runs, {}, &BenchWindow::Run::elapsed);
        const auto longestGap = std::ranges::max(runs, {}, &BenchWindow::Run::longestGap).longestGap;
        printFigure("1 log ingest", seconds(best.elapsed) + QStringLiteral(" for ") + mib(static_cast<double>(best.shown)),
                    QStringLiteral("pipe to nothing ") + seconds(smallest(limits)), milliseconds(best.elapsed) / milliseconds(smallest(limits)), 4, "x");
        printFigure("2 longest main-loop gap", QStringLiteral("during %1 floods").arg(repeats),
                    QStringLiteral("idle loop %1 ms").arg(milliseconds(window.idleLongestGap()), 0, 'f', 1), milliseconds(longestGap), 16, "ms");

        std::vector<Clock::duration> stops;
        std::vector<Clock::duration> directStops;
        // The stop comes after a quarter of the flood, at most 16 MiB: the default 256 MiB gives
        // 16 MiB, while a 32 MiB flood gives 8 MiB.
        const qint64 shownBeforeStop = std::min<qint64>(16 * mebibyte, floodBytes / 4);
        // At least five stops are made even when fewer repeats are asked for, each paired with a
        // stop done without the window.
        for (int run = 0; run < std::max(repeats, 5); ++run) {
            stops.push_back(window.stopDuringFlood(shownBeforeStop));
            directStops.push_back(stopDirectly(floodArguments, shownBeforeStop));
        }
        // The worst stop is held to 50 ms. The medians of both kinds are shown for context.
        printFigure("3 stop latency (worst)", QStringLiteral("%1 stops, median %2 ms").arg(stops.size()).arg(milliseconds(median(stops)), 0, 'f', 1),
                    QStringLiteral("SIGTERM, read, reap %1 ms").arg(milliseconds(median(directStops)), 0, 'f', 1),
                    milliseconds(*std::ranges::max_element(stops)), 50, "ms");
        // Peak growth per byte shown, held to 1.5.
        printFigure("4 memory per log byte", mib(static_cast<double>(peakGrowth)) + QStringLiteral(" peak growth"),
                    mib(static_cast<double>(runs.front().shown)) + QStringLiteral(" shown"),
                    static_cast<double>(peakGrowth) / static_cast<double>(std::max<qint64>(runs.front().shown, 1)), 1.5, "");
    }

    if (!povray.isEmpty()) {
        const QString scene = scratch.filePath(QStringLiteral("demo.pov"));
        QFile::copy(parser.value(sceneOption), scene);
        QFile ini(scratch.filePath(QStringLiteral("bench.ini")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("Display=Off\n") < 0)
            qFatal("cannot write %s", qPrintable(ini.fileName()));
        ini.close();
        qputenv("POVINI", ini.fileName().toUtf8());
        BenchWindow window(povray, scene);
        // The direct command asks for the same 1280x960 image as the window. The scene path is
        // wrapped in double quotes.
        window.setImage(QStringLiteral("1280"), QStringLiteral("960"), true);
        const QByteArrayList direct{povray.toUtf8(), "-F", "+P", "+A", "+W1280", "+H960", '"' + scene.toUtf8() + '"'};
        std::vector<Clock::duration> throughWindow;
        std::vector<Clock::duration> toNothing;
        // Each render through the window is paired with one piped to nothing. The best of each
        // goes into the ratio, held to at most 1.02.
        for (int run = 0; run < repeats; ++run) {
            toNothing.push_back(pipeToNothing(direct));
            throughWindow.push_back(window.render().elapsed);
        }
        printFigure("5 real render", seconds(smallest(throughWindow)) + QStringLiteral(" through the window"),
                    QStringLiteral("povray to nothing ") + seconds(smallest(toNothing)),
                    milliseconds(smallest(throughWindow)) / milliseconds(smallest(toNothing)), 1.02, "x");
    }
    // Called even when the POV-Ray path is empty, in which case only the deaf renderer is stopped.
    printStopFigures(povray, parser.value(sceneOption), QDir(scratch.path()), repeats);

    std::vector<Clock::duration> kilnlight;
    std::vector<Clock::duration> bare;
    // Probe and bare window alternate, at least five times each. The ratio of their medians is
    // held to 1.5.
    for (int run = 0; run < std::max(repeats, 5); ++run) {
        kilnlight.push_back(startUp(QStringLiteral(STARTUP_PROBE)));
        bare.push_back(startUp(QStringLiteral(BARE_WINDOW)));
    }
    printFigure("6 start-up (median)", QStringLiteral("%1 ms to the window shown").arg(milliseconds(median(kilnlight)), 0, 'f', 1),
                QStringLiteral("bare Qt window %1 ms").arg(milliseconds(median(bare)), 0, 'f', 1),
                milliseconds(median(kilnlight)) / milliseconds(median(bare)), 1.5, "x");

    const qint64 mixedBytes = parser.value(mixedOption).toLongLong() * mebibyte;
    std::vector<Fed> ascii;
    std::vector<Fed> mixed;
    // Every feed runs in a fresh process, so each peak is its own. ASCII and mixed alternate over
    // the same number of bytes, and the best of each goes into the ratio, held to at most 3.
    for (int run = 0; run < repeats; ++run) {
        ascii.push_back(feedInFreshProcess(QStringLiteral("ascii"), mixedBytes));
        mixed.push_back(feedInFreshProcess(QStringLiteral("mixed"), mixedBytes));
    }
    const auto bestAscii = std::ranges::min(ascii, {}, &Fed::elapsed).elapsed;
    const auto bestMixed = std::ranges::min(mixed, {}, &Fed::elapsed).elapsed;
    printFigure("7 mixed-script ingest", seconds(bestMixed) + QStringLiteral(" for ") + mib(static_cast<double>(mixedBytes)),
                QStringLiteral("ASCII, same reads %1").arg(seconds(bestAscii)), milliseconds(bestMixed) / milliseconds(bestAscii), 3, "x");
    // Memory is taken from the first mixed feed, as bytes of peak growth per UTF-16 unit shown.
    printFigure("8 mixed-script memory", mib(static_cast<double>(mixed.front().peakGrowth)) + QStringLiteral(" peak growth"),
                QStringLiteral("%1 M UTF-16 units shown").arg(static_cast<double>(mixed.front().shown) / 1e6, 0, 'f', 1), perUnit(mixed.front()), 2.5, "");
    // Each empty line is one line-feed byte, so the line count is also the byte count: 20000000
    // lines feed 20000000 bytes.
    const Fed lines = feedInFreshProcess(QStringLiteral("empty-lines"), parser.value(linesOption).toLongLong());
    printFigure("9 memory, empty lines", mib(static_cast<double>(lines.peakGrowth)) + QStringLiteral(" peak growth"),
                QStringLiteral("%1 M lines shown").arg(static_cast<double>(lines.shown) / 1e6, 0, 'f', 1), perUnit(lines), 1.5, "");

    // The huge line is sized in decimal megabytes: the default 500 gives 500000000 units.
    printViewFigures(floodBytes, parser.value(lineOption).toLongLong() * 1000 * 1000);
    printFindFigures(floodBytes);

    // Figure 17 runs last, with both ways reading compared, never against itself.
    printProgressFigures(floodBytes, parser.value(progressOption).toLongLong() * mebibyte, progressRuns, false);
    return 0;
}
