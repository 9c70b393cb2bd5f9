// The simulated amplifier: a D2XX-compatible driver library that lists one or
// more amplifiers from its control file, opens them by serial number, checks
// the two start-up commands and then streams enciphered 15-byte packets of a
// synthetic or recorded ECG in real time (or faster). See SimAmpConfig.h.
//
// The amplifier's own work (signal synthesis, enciphering, re-reading the
// control file) runs on one thread of its own, named "helvor-simamp", as a
// real amplifier works outside the computer: the reader's calls only take
// bytes that are there and wait for them, and scripts/measure-program.sh
// leaves that thread's CPU time out of the program's.

#include "common/Paths.h"
#include "common/Settings.h"
#include "device/D2xx.h"
#include "device/EcgSynth.h"
#include "device/SimAmpConfig.h"
#include "device/StreamCodec.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <system_error>
#include <thread>

using namespace helvor;
using namespace helvor::d2xx;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReloadInterval = std::chrono::milliseconds(50);
constexpr std::size_t kUsbPacketBytes = 62; // payload of one full-speed USB transfer
constexpr std::uint8_t kCommandB1[] = {0xB1, 0x02, 0x01};
constexpr std::uint8_t kCommand1B[] = {0x1B, 0x03, 0xD3, 0x03, 0x15, 0xF7};
constexpr std::uint8_t kStrayBytes[] = {0x00, 0xA5, 0x1B};
// Name of the amplifier's thread, as the measurement script looks for it.
constexpr char kAmplifierThreadName[] = "helvor-simamp";
// A waiting reader is woken by the amplifier thread; this only bounds a wait
// should a wake-up ever be missed.
constexpr auto kWaitFallback = std::chrono::milliseconds(500);

struct Handle
{
    QString serial;
    DWORD mask = 0;
    std::uint64_t maskEpoch = 0; // changes with every SetCommMask: wakes a pending wait
    DWORD lastError = 0;
    DWORD receiveQueueBytes = 32768;
    int latencyMs = 16;
    bool dead = false; // unplugged while open
    // Start-up: 0 waits for B1 02 01 p c, 1 for 1B 03 D3 03 15 F7, 2 streams.
    int startup = 0;
    std::vector<std::uint8_t> written;
    std::deque<std::uint8_t> queue; // device-to-host bytes the host has not read
    Clock::time_point oldestQueued;
    Clock::time_point streamStart;
    std::uint64_t packetsMade = 0;
    std::unique_ptr<PacketEncoder> encoder;
    std::unique_ptr<EcgSynth> synth;
    std::shared_ptr<const std::vector<std::uint16_t>> recorded;
    std::size_t recordedPos = 0;
    std::uint64_t samplesMade = 0; // sets the phase of mains interference
    Clock::time_point lastRead; // lead=follow: a pause in reading moves the electrode on
    int followLead = 0; // 0 V3R, 1 V2, 2 V6
    bool movedInPause = false;
    std::FILE* capture = nullptr;
};

struct Simulator
{
    std::mutex mtx;
    std::condition_variable cv;
    SimAmpConfig config;
    QString configPath;
    Clock::time_point lastReload {};
    std::set<Handle*> handles;
    std::vector<SimAmpDevice> listed; // the list as of the last FT_CreateDeviceInfoList
    bool listBuilt = false;
    bool haveKey = false;
    DeviceKey key {};
    QString signalLoaded;
    std::shared_ptr<const std::vector<std::uint16_t>> signal;
    std::vector<std::string> callLog; // configuration calls since the last open
    int lastOpenErrno = 0;
    std::string lastOpenNode;

    // The amplifier thread: started with the first open handle, stopped when
    // the library is unloaded or the process ends.
    std::thread amplifier;
    std::condition_variable amplifierCv; // wakes the amplifier thread early
    bool stopAmplifier = false;

    Simulator() { Init(); }
    ~Simulator();
    void Init();
    void StartAmplifier();
    void AmplifierMain();
    void ReloadIfDue(bool force = false);
    bool Fails(const char* call) const { return config.failingCalls.contains(QLatin1String(call)); }
    bool Pending(const char* what) const { return config.stayPending.contains(QLatin1String(what)); }
    void Log(std::string line) { callLog.push_back(std::move(line)); }
    Handle* Find(FT_HANDLE h)
    {
        auto* handle = static_cast<Handle*>(h);
        return handles.count(handle) ? handle : nullptr;
    }
    void StartStream(Handle& h);
    void Pump(Handle& h);
    void MakePacket(Handle& h);
    std::uint16_t NextSample(Handle& h);
    EcgSynthParams SynthFor(const Handle& h) const;
    void FollowPrompt(Handle& h, Clock::time_point now);
};

Simulator& Sim()
{
    static Simulator sim;
    return sim;
}

QString OwnFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}

// The suite folder of the program that loaded us: its --suite option, else
// HELVOR_SUITE, else the program's folder.
QString SuiteFolder()
{
    QString option;
    if (QCoreApplication::instance()) {
        const QStringList args = QCoreApplication::arguments();
        for (qsizetype k = 1; k < args.size(); ++k) {
            if (args[k] == QLatin1String("--suite") && k + 1 < args.size())
                option = args[k + 1];
            else if (args[k].startsWith(QLatin1String("--suite=")))
                option = args[k].mid(8);
        }
    }
    return ResolveSuiteFolder(option, ProgramDir());
}

void Simulator::Init()
{
    const QString suite = SuiteFolder();
    configPath = SimAmpConfigPath(suite);
    const Settings settings(suite, FindShippedFile(OwnFolder(), QLatin1String(Settings::kDefaultsFileName)));
    if (const auto parsed = ParseKey(settings.Value(QLatin1String(kKeyFamily13Setting)).toString())) {
        key = *parsed;
        haveKey = true;
    } else {
        std::fprintf(stderr, "helvor-simamp: no valid %s in %s or %s: the amplifier stays silent\n",
            kKeyFamily13Setting, qPrintable(settings.FilePath()), qPrintable(settings.DefaultsPath()));
    }
    ReloadIfDue(true);
}

void Simulator::ReloadIfDue(bool force)
{
    const auto now = Clock::now();
    if (!force && now - lastReload < kReloadInterval)
        return;
    lastReload = now;
    // A test may point us at another control file while we stay loaded.
    const QString named = qEnvironmentVariable("HELVOR_SIMAMP_CONFIG");
    if (!named.isEmpty())
        configPath = named;
    QStringList problems;
    SimAmpConfig fresh = ParseSimAmpConfig(ReadKeyValues(configPath), &problems);
    for (const QString& p : problems)
        std::fprintf(stderr, "helvor-simamp: %s: %s\n", qPrintable(configPath), qPrintable(p));
    if (fresh.signalFile != signalLoaded) {
        signalLoaded = fresh.signalFile;
        signal.reset();
        if (!signalLoaded.isEmpty()) {
            QString error;
            if (auto levels = LoadSignalFile(signalLoaded, &error))
                signal = std::make_shared<const std::vector<std::uint16_t>>(std::move(*levels));
            else
                std::fprintf(stderr, "helvor-simamp: %s; playing the synthetic ECG\n", qPrintable(error));
        }
    }
    const bool unplugged = config.plugged && !fresh.plugged;
    config = std::move(fresh);
    for (Handle* h : handles) {
        if (unplugged)
            h->dead = true;
        if (h->synth)
            h->synth->SetParams(SynthFor(*h));
    }
    if (unplugged)
        cv.notify_all();
}

void Simulator::StartStream(Handle& h)
{
    h.startup = 2;
    h.streamStart = Clock::now();
    h.packetsMade = 0;
    h.encoder = std::make_unique<PacketEncoder>(key, std::uint8_t(config.firstCounter));
    h.lastRead = h.streamStart;
    h.followLead = 0;
    h.movedInPause = false;
    h.synth = std::make_unique<EcgSynth>(SynthFor(h));
    h.recorded = signal;
    h.recordedPos = 0;
    h.samplesMade = 0;
    if (h.capture)
        std::fclose(h.capture);
    h.capture = config.capturePath.isEmpty() ? nullptr : std::fopen(config.capturePath.toLocal8Bit().constData(), "wb");
}

std::uint16_t Simulator::NextSample(Handle& h)
{
    std::uint16_t v;
    if (h.recorded && !h.recorded->empty()) {
        v = (*h.recorded)[h.recordedPos];
        h.recordedPos = (h.recordedPos + 1) % h.recorded->size();
    } else {
        v = h.synth->Next();
    }
    const double t = double(h.samplesMade++) / kSampleRateHz;
    if (config.contactOff)
        return 4095; // a lead-off input runs to the rail
    if (config.clipping <= 1 && config.mainsMicrovolts <= 0)
        return v;
    double level = 2048.0 + (double(v) - 2048.0) * config.clipping;
    level += config.mainsMicrovolts / 1000.0 * kLevelsPerMillivolt * std::sin(2 * M_PI * config.mainsHz * t);
    return std::uint16_t(std::clamp(std::lround(level), 0L, 4095L));
}

EcgSynthParams Simulator::SynthFor(const Handle& h) const
{
    EcgSynthParams p = config.synth;
    if (config.followPrompts)
        p.leadPosition = h.followLead;
    return p;
}

// The program asks before each next lead and reads nothing until answered: a
// pause of a second is the cue to put the electrode on the next lead.
void Simulator::FollowPrompt(Handle& h, Clock::time_point now)
{
    constexpr auto kPromptPause = std::chrono::seconds(1);
    if (!config.followPrompts || h.movedInPause || now - h.lastRead < kPromptPause)
        return;
    h.movedInPause = true;
    h.followLead = (h.followLead + 1) % 3;
    if (h.synth)
        h.synth->SetParams(SynthFor(h));
}

void Simulator::MakePacket(Handle& h)
{
    const std::uint64_t n = ++h.packetsMade;
    auto every = [n](int period) { return period > 0 && n % std::uint64_t(period) == 0; };
    std::uint16_t samples[kSamplesPerPacket];
    for (std::uint16_t& s : samples)
        s = NextSample(h);
    std::vector<std::uint8_t> bytes;
    if (every(config.strayBytesEvery))
        bytes.assign(std::begin(kStrayBytes), std::end(kStrayBytes));
    if (every(config.lostPacketEvery)) {
        h.encoder->Skip();
    } else {
        if (every(config.repeatCounterEvery))
            h.encoder->RepeatCounter();
        h.encoder->Encode(samples, bytes);
        if (every(config.badChecksumEvery))
            bytes.back() ^= 0x5A;
    }
    if (h.capture)
        std::fwrite(bytes.data(), 1, bytes.size(), h.capture);
    if (h.queue.empty())
        h.oldestQueued = Clock::now();
    // A full receive queue drops what arrives, as a real driver overruns.
    for (std::uint8_t b : bytes)
        if (h.queue.size() < h.receiveQueueBytes)
            h.queue.push_back(b);
}

void Simulator::Pump(Handle& h)
{
    if (h.startup != 2 || h.dead || !haveKey)
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - h.streamStart).count();
    const auto due = std::uint64_t(seconds * config.pace * kSampleRateHz / kSamplesPerPacket);
    while (h.packetsMade < due)
        MakePacket(h);
    if (h.capture)
        std::fflush(h.capture);
}

// When the next packet of an open stream is due.
Clock::time_point NextPacketTime(const Simulator& sim, const Handle& h)
{
    const double seconds = double(h.packetsMade + 1) * kSamplesPerPacket / (sim.config.pace * kSampleRateHz);
    return h.streamStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Whether the device has handed bytes to the host: a full USB transfer, or
// whatever is queued once the latency timer has run out.
bool ReceiveReady(const Handle& h, Clock::time_point now)
{
    return !h.queue.empty()
        && (h.queue.size() >= kUsbPacketBytes || now - h.oldestQueued >= std::chrono::milliseconds(h.latencyMs));
}

Simulator::~Simulator()
{
    {
        std::lock_guard lock(mtx);
        stopAmplifier = true;
    }
    amplifierCv.notify_all();
    if (amplifier.joinable())
        amplifier.join();
}

// Under mtx. Without the thread (it could not be started) the reader's calls
// make the packets themselves, as they are due.
void Simulator::StartAmplifier()
{
    if (amplifier.joinable() || stopAmplifier)
        return;
    try {
        amplifier = std::thread([this] { AmplifierMain(); });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "helvor-simamp: no amplifier thread (%s); the reader makes the packets\n", e.what());
    }
}

void Simulator::AmplifierMain()
{
    pthread_setname_np(pthread_self(), kAmplifierThreadName);
    std::unique_lock lock(mtx);
    while (!stopAmplifier) {
        ReloadIfDue();
        auto wake = lastReload + kReloadInterval;
        bool ready = false;
        for (Handle* h : handles) {
            if (h->startup != 2 || h->dead || !haveKey)
                continue;
            FollowPrompt(*h, Clock::now());
            Pump(*h);
            const auto now = Clock::now();
            if (ReceiveReady(*h, now))
                ready = true;
            else if (!h->queue.empty())
                wake = std::min(wake, h->oldestQueued + std::chrono::milliseconds(h->latencyMs));
            wake = std::min(wake, NextPacketTime(*this, *h));
        }
        if (ready)
            cv.notify_all();
        amplifierCv.wait_until(lock, wake);
    }
}

void CopyText(const QString& text, char* out, std::size_t size)
{
    std::memset(out, 0, size);
    const QByteArray bytes = text.toLatin1();
    std::memcpy(out, bytes.constData(), std::min<std::size_t>(std::size_t(bytes.size()), size - 1));
}

} // namespace

#define SIMAMP_EXPORT extern "C" __attribute__((visibility("default")))

SIMAMP_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* count)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    sim.ReloadIfDue(true);
    if (sim.Fails("FT_CreateDeviceInfoList"))
        return FT_DEVICE_NOT_FOUND;
    sim.listed = sim.config.plugged ? sim.config.devices : std::vector<SimAmpDevice> {};
    sim.listBuilt = true;
    if (count)
        *count = DWORD(sim.listed.size());
    return FT_OK;
}

SIMAMP_EXPORT FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location,
    void* serial, void* description, FT_HANDLE* handle)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    if (!sim.listBuilt)
        return FT_DEVICE_LIST_NOT_READY;
    if (index >= sim.listed.size() || sim.Fails("FT_GetDeviceInfoDetail"))
        return FT_DEVICE_NOT_FOUND;
    const SimAmpDevice& d = sim.listed[index];
    if (flags)
        *flags = 0;
    if (type)
        *type = 5; // a 232R-class bridge
    if (id)
        *id = 0x04036001;
    if (location)
        *location = 0x100 + index;
    if (serial)
        CopyText(d.serial, static_cast<char*>(serial), 16);
    if (description)
        CopyText(d.description, static_cast<char*>(description), 64);
    if (handle)
        *handle = nullptr;
    return FT_OK;
}

SIMAMP_EXPORT FT_HANDLE FT_W32_CreateFile(
    const char* name, DWORD access, DWORD share, void*, DWORD create, DWORD flags, void*)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    sim.ReloadIfDue();
    sim.callLog.clear();
    char line[160];
    std::snprintf(line, sizeof line, "CreateFile %s access=%08X share=%u create=%u flags=%08X", name ? name : "",
        unsigned(access), unsigned(share), unsigned(create), unsigned(flags));
    sim.Log(line);
    sim.lastOpenErrno = 0;
    sim.lastOpenNode.clear();
    if (sim.config.openError != 0 && sim.config.plugged) {
        sim.lastOpenErrno = sim.config.openError;
        sim.lastOpenNode = sim.config.openNode.toStdString();
        return InvalidHandle();
    }
    if (!name || !(flags & FT_OPEN_BY_SERIAL_NUMBER) || create != OPEN_EXISTING
        || (access & (GENERIC_READ | GENERIC_WRITE)) == 0 || !sim.config.plugged || sim.Fails("FT_W32_CreateFile"))
        return InvalidHandle();
    const QString serial = QString::fromLatin1(name);
    const bool known = std::any_of(sim.config.devices.begin(), sim.config.devices.end(),
        [&](const SimAmpDevice& d) { return d.serial == serial; });
    const bool busy = std::any_of(
        sim.handles.begin(), sim.handles.end(), [&](const Handle* h) { return h->serial == serial && !h->dead; });
    if (!known || busy || serial.isEmpty())
        return InvalidHandle();
    auto* h = new Handle;
    h->serial = serial;
    sim.handles.insert(h);
    sim.StartAmplifier();
    return h;
}

// Why the last open failed (errno and device node), as our serial driver reports it.
SIMAMP_EXPORT int HelvorDriver_LastOpenError(char* node, DWORD size)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    if (node && size > 0)
        CopyText(QString::fromStdString(sim.lastOpenNode), node, size);
    return sim.lastOpenErrno;
}

// For tests: the calls the last open made, one a line.
SIMAMP_EXPORT int HelvorSimAmp_CallLog(char* text, DWORD size)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    std::string all;
    for (const std::string& line : sim.callLog)
        all += line + '\n';
    if (text && size > 0)
        CopyText(QString::fromStdString(all), text, size);
    return int(all.size());
}

SIMAMP_EXPORT BOOL FT_W32_CloseHandle(FT_HANDLE handle)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (!h)
        return 0;
    if (h->capture)
        std::fclose(h->capture);
    sim.handles.erase(h);
    delete h;
    sim.cv.notify_all();
    return 1;
}

namespace {
// The configuration calls: body runs on a live handle unless the call is told
// to fail; its result is the call's.
template <typename Body> BOOL OnLiveHandle(FT_HANDLE handle, const char* call, Body body)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (!h || h->dead || sim.Fails(call))
        return 0;
    return body(sim, *h) ? 1 : 0;
}
} // namespace

SIMAMP_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR milliseconds)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (!h || h->dead)
        return 1; // FT_INVALID_HANDLE
    sim.Log("SetLatencyTimer " + std::to_string(milliseconds));
    if (milliseconds < 2)
        return 6; // FT_INVALID_PARAMETER
    h->latencyMs = milliseconds;
    return FT_OK;
}

SIMAMP_EXPORT BOOL FT_W32_SetupComm(FT_HANDLE handle, DWORD readQueue, DWORD writeQueue)
{
    return OnLiveHandle(handle, "FT_W32_SetupComm", [&](Simulator& sim, Handle& h) {
        sim.Log("SetupComm " + std::to_string(readQueue) + " " + std::to_string(writeQueue));
        h.receiveQueueBytes = std::max<DWORD>(readQueue, 64);
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_SetCommMask(FT_HANDLE handle, DWORD mask)
{
    return OnLiveHandle(handle, "FT_W32_SetCommMask", [&](Simulator& sim, Handle& h) {
        sim.Log("SetCommMask " + std::to_string(mask));
        h.mask = mask;
        if (!sim.config.ignoreCancel)
            ++h.maskEpoch; // a pending wait returns with no event
        sim.cv.notify_all();
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_PurgeComm(FT_HANDLE handle, DWORD flags)
{
    return OnLiveHandle(handle, "FT_W32_PurgeComm", [&](Simulator& sim, Handle& h) {
        sim.Log("PurgeComm " + std::to_string(flags));
        if (flags & PURGE_RXCLEAR)
            h.queue.clear();
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_SetCommTimeouts(FT_HANDLE handle, FTTIMEOUTS* timeouts)
{
    return OnLiveHandle(handle, "FT_W32_SetCommTimeouts", [&](Simulator& sim, Handle&) {
        if (!timeouts)
            return false;
        char line[120];
        std::snprintf(line, sizeof line, "SetCommTimeouts %u %u %u %u %u", unsigned(timeouts->ReadIntervalTimeout),
            unsigned(timeouts->ReadTotalTimeoutMultiplier), unsigned(timeouts->ReadTotalTimeoutConstant),
            unsigned(timeouts->WriteTotalTimeoutMultiplier), unsigned(timeouts->WriteTotalTimeoutConstant));
        sim.Log(line);
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_GetCommState(FT_HANDLE handle, FTDCB* dcb)
{
    return OnLiveHandle(handle, "FT_W32_GetCommState", [&](Simulator& sim, Handle&) {
        sim.Log("GetCommState length=" + std::to_string(dcb ? dcb->DCBlength : 0));
        if (!dcb || dcb->DCBlength != sizeof(FTDCB))
            return false;
        *dcb = FTDCB {};
        dcb->DCBlength = sizeof(FTDCB);
        dcb->BaudRate = 9600;
        dcb->ByteSize = 8;
        // Binary, RTS handshake, continue on XOFF and abort on error, as a driver may report them.
        dcb->fFlags = 0x1 | 0x3000 | 0x0080 | 0x4000;
        dcb->XonChar = 0x01;
        dcb->XoffChar = 0x02;
        dcb->EofChar = 0x1A;
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_SetCommState(FT_HANDLE handle, FTDCB* dcb)
{
    return OnLiveHandle(handle, "FT_W32_SetCommState", [&](Simulator& sim, Handle&) {
        if (!dcb)
            return false;
        char line[200];
        std::snprintf(line, sizeof line,
            "SetCommState length=%u baud=%u bits=%u parity=%u stop=%u flags=%04X xonlim=%u xofflim=%u xon=%02X "
            "xoff=%02X eof=%02X",
            unsigned(dcb->DCBlength), unsigned(dcb->BaudRate), unsigned(dcb->ByteSize), unsigned(dcb->Parity),
            unsigned(dcb->StopBits), unsigned(dcb->fFlags), unsigned(dcb->XonLim), unsigned(dcb->XoffLim),
            unsigned(std::uint8_t(dcb->XonChar)), unsigned(std::uint8_t(dcb->XoffChar)),
            unsigned(std::uint8_t(dcb->EofChar)));
        sim.Log(line);
        return dcb->BaudRate == 115200 && dcb->ByteSize == 8;
    });
}

SIMAMP_EXPORT BOOL FT_W32_EscapeCommFunction(FT_HANDLE handle, DWORD function)
{
    return OnLiveHandle(handle, "FT_W32_EscapeCommFunction", [&](Simulator& sim, Handle&) {
        sim.Log("EscapeCommFunction " + std::to_string(function));
        return function >= 1 && function <= 6;
    });
}

SIMAMP_EXPORT BOOL FT_W32_WriteFile(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written, OVERLAPPED*)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (!h || h->dead || sim.Fails("FT_W32_WriteFile")) {
        if (h)
            h->lastError = h->dead ? ERROR_DEVICE_NOT_CONNECTED : 31; // ERROR_GEN_FAILURE
        return 0;
    }
    if (sim.Pending("write")) {
        h->lastError = ERROR_IO_PENDING;
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (DWORD k = 0; k < count && h->startup < 2; ++k) {
        h->written.push_back(bytes[k]);
        // The first command is B1 02 01 p c with a zero byte sum; the second is fixed.
        const std::vector<std::uint8_t>& w = h->written;
        bool matches = true;
        if (h->startup == 0) {
            for (std::size_t i = 0; i < w.size() && i < 3; ++i)
                matches = matches && w[i] == kCommandB1[i];
            if (matches && w.size() == 5) {
                const unsigned sum = w[0] + w[1] + w[2] + w[3] + w[4];
                matches = (sum & 0xFF) == 0;
                if (matches) {
                    h->startup = 1;
                    h->written.clear();
                    continue;
                }
            }
        } else {
            for (std::size_t i = 0; i < w.size(); ++i)
                matches = matches && w[i] == kCommand1B[i];
            if (matches && w.size() == sizeof kCommand1B) {
                sim.StartStream(*h);
                sim.amplifierCv.notify_all();
                continue;
            }
        }
        if (!matches) // a wrong byte: the device waits for the first command again
            h->written.clear(), h->startup = 0;
    }
    if (written)
        *written = count;
    return 1;
}

SIMAMP_EXPORT DWORD FT_W32_GetLastError(FT_HANDLE handle)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    return h ? h->lastError : 6; // ERROR_INVALID_HANDLE
}

SIMAMP_EXPORT BOOL FT_W32_GetOverlappedResult(FT_HANDLE handle, OVERLAPPED*, DWORD* transferred, BOOL)
{
    // Left pending on purpose: "still incomplete", for ever.
    return OnLiveHandle(handle, "FT_W32_GetOverlappedResult", [&](Simulator& sim, Handle& h) {
        if (transferred)
            *transferred = 0;
        if (sim.Pending("read") || sim.Pending("write")) {
            h.lastError = ERROR_IO_INCOMPLETE;
            return false;
        }
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_ClearCommError(FT_HANDLE handle, DWORD* errors, FTCOMSTAT* status)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (errors)
        *errors = 0;
    if (status)
        *status = FTCOMSTAT {};
    if (!h || h->dead)
        return 0;
    if (!sim.amplifier.joinable())
        sim.Pump(*h);
    if (status)
        status->cbInQue = DWORD(h->queue.size());
    return 1;
}

SIMAMP_EXPORT BOOL FT_W32_ReadFile(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read, OVERLAPPED*)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (read)
        *read = 0;
    if (!h || h->dead || sim.Fails("FT_W32_ReadFile")) {
        if (h)
            h->lastError = h->dead ? ERROR_DEVICE_NOT_CONNECTED : 31;
        return 0;
    }
    if (sim.Pending("read")) {
        h->lastError = ERROR_IO_PENDING;
        return 0;
    }
    h->lastRead = Clock::now();
    h->movedInPause = false;
    const DWORD n = std::min<DWORD>(count, DWORD(h->queue.size()));
    std::copy_n(h->queue.begin(), n, static_cast<std::uint8_t*>(buffer));
    h->queue.erase(h->queue.begin(), h->queue.begin() + n);
    if (!h->queue.empty())
        h->oldestQueued = Clock::now();
    if (read)
        *read = n;
    return 1;
}

SIMAMP_EXPORT BOOL FT_W32_WaitCommEvent(FT_HANDLE handle, DWORD* mask, OVERLAPPED*)
{
    Simulator& sim = Sim();
    std::unique_lock lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (mask)
        *mask = 0;
    if (!h)
        return 0;
    const std::uint64_t epoch = h->maskEpoch;
    for (;;) {
        const bool reader = !sim.amplifier.joinable(); // no amplifier thread: make the packets here
        if (reader)
            sim.ReloadIfDue();
        h = sim.Find(handle);
        if (!h || h->dead) {
            if (h)
                h->lastError = ERROR_DEVICE_NOT_CONNECTED;
            return 0;
        }
        if (h->maskEpoch != epoch) // SetCommMask while waiting: return with no event
            return 1;
        if (reader)
            sim.Pump(*h);
        const auto now = Clock::now();
        if (ReceiveReady(*h, now) && (h->mask & EV_RXCHAR)) {
            if (mask)
                *mask = EV_RXCHAR;
            return 1;
        }
        if (!reader) {
            // The amplifier thread wakes us when bytes are ready, at unplugging and at SetCommMask.
            sim.cv.wait_for(lock, kWaitFallback);
            continue;
        }
        auto wake = now + kReloadInterval;
        if (h->startup == 2)
            wake = std::min(wake, NextPacketTime(sim, *h));
        if (!h->queue.empty())
            wake = std::min(wake, h->oldestQueued + std::chrono::milliseconds(h->latencyMs));
        sim.cv.wait_until(lock, wake);
    }
}

// For tests: how many handles are open (a failed open must leave none behind).
SIMAMP_EXPORT int HelvorSimAmp_OpenHandles()
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    return int(sim.handles.size());
}
