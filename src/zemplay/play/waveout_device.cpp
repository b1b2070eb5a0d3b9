// The device layer on Windows: the waveform-audio output of the system's
// default device (or a numbered one), signalling an event per finished block.
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zemplay/play/audio_device.h"

namespace zemplay {

namespace {

// All bits set: no device open.
const HWAVEOUT invalid_wave_device = reinterpret_cast<HWAVEOUT>(~uintptr_t{0});

WAVEFORMATEX wave_format;
HWAVEOUT wave_device = invalid_wave_device;
HANDLE write_event = nullptr;                  // "WriteEvent": manual reset, set by the device per finished block
WAVEHDR buffer_headers[device_block_count];    // one per block, prepared while the device holds it
char failure_text[MAXERRORLENGTH];             // why a block could not be queued; empty while the device works

void fill_wave_format(uint32_t rate) {
    wave_format.wFormatTag = WAVE_FORMAT_PCM;
    wave_format.nChannels = 2;
    wave_format.nSamplesPerSec = rate;
    wave_format.wBitsPerSample = 16;
    wave_format.cbSize = 0;
    wave_format.nBlockAlign = static_cast<WORD>(wave_format.wBitsPerSample / 8 * wave_format.nChannels);
    wave_format.nAvgBytesPerSec = wave_format.nBlockAlign * wave_format.nSamplesPerSec;
}

// A device given by name is a waveOut device number; none is the system's default.
bool device_id_from_name(const char* name, UINT& id) {
    if (!name) {
        id = WAVE_MAPPER;
        return true;
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(name, &end, 10);
    if (!*name || *end || n >= waveOutGetNumDevs()) return false;
    id = static_cast<UINT>(n);
    return true;
}

// A device that no longer takes blocks (removed, or its driver gone) has
// failed for good; the system's text for the error is the reason.
void keep_failure(MMRESULT result) {
    if (waveOutGetErrorTextA(result, failure_text, sizeof failure_text) != MMSYSERR_NOERROR || !failure_text[0])
        std::snprintf(failure_text, sizeof failure_text, "waveOut error %u", static_cast<unsigned>(result));
}

class WaveOutDevice final : public AudioDevice {
public:
    void queue_block(uint32_t index, const int16_t* samples, uint32_t frames) override {
        if (failure_text[0]) return;
        WAVEHDR& header = buffer_headers[index];
        // The block is back from the device, so its header may change: it
        // carries exactly the frames rendered into it.
        header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(samples));
        header.dwBufferLength = frames * wave_format.nBlockAlign;
        waveOutPrepareHeader(wave_device, &header, sizeof(WAVEHDR));
        const MMRESULT result = waveOutWrite(wave_device, &header, sizeof(WAVEHDR));
        if (result != MMSYSERR_NOERROR) keep_failure(result);
    }
    bool block_held(uint32_t index) override {
        if (failure_text[0]) return false;
        return waveOutUnprepareHeader(wave_device, &buffer_headers[index], sizeof(WAVEHDR)) == WAVERR_STILLPLAYING;
    }
    void wait_for_signal() override {
        if (!failure_text[0]) WaitForSingleObject(write_event, INFINITE);
    }
    void clear_signal() override { ResetEvent(write_event); }
    // waveOut pauses where it is and keeps its queued blocks.
    void pause(bool paused) override {
        if (failure_text[0]) return;
        const MMRESULT result = paused ? waveOutPause(wave_device) : waveOutRestart(wave_device);
        if (result != MMSYSERR_NOERROR) keep_failure(result);
    }
    const char* failure() const override { return failure_text[0] ? failure_text : nullptr; }
};

WaveOutDevice waveout_device;

void close_wave_device() {
    if (wave_device != invalid_wave_device) waveOutClose(wave_device);
    wave_device = invalid_wave_device;
    if (write_event) CloseHandle(write_event);
    write_event = nullptr;
}

void report_open_failure(const char* name, MMRESULT result) {
    char text[MAXERRORLENGTH] = "";
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) text[0] = '\0';
    std::fprintf(stderr, "zemplay: no sound device '%s' to play on (%s); choose one with -d NAME, or render into a file: "
                         "zemplay TUNE out.wav\n", name ? name : "default", text[0] ? text : "cannot open");
}

}  // namespace

AudioDevice* open_audio_device(const char* name, uint32_t rate, uint32_t) {
    UINT id = 0;
    if (!device_id_from_name(name, id)) {
        const UINT count = waveOutGetNumDevs();
        if (count == 0) std::fprintf(stderr, "zemplay: audio device '%s': the system has no waveOut device\n", name);
        else std::fprintf(stderr, "zemplay: audio device '%s': not a waveOut device number (0 to %u)\n", name, count - 1);
        return nullptr;
    }
    fill_wave_format(rate);
    for (WAVEHDR& header : buffer_headers) header = WAVEHDR{};
    failure_text[0] = '\0';
    write_event = CreateEventA(nullptr, TRUE, FALSE, "WriteEvent");
    // Without the event, nothing would wake the play loop: treated as a device that does not open.
    const MMRESULT result = write_event ? waveOutOpen(&wave_device, id, &wave_format,
                                                      reinterpret_cast<DWORD_PTR>(write_event), 0, CALLBACK_EVENT)
                                        : MMSYSERR_ERROR;
    if (result == MMSYSERR_NOERROR) return &waveout_device;
    wave_device = invalid_wave_device;
    report_open_failure(name, result);
    close_wave_device();
    return nullptr;
}

void close_audio_device(AudioDevice* device, bool discard) {
    if (device != &waveout_device) return;
    // Stopping hands every queued block back at once; the headers must be
    // unprepared before the device closes.
    if (discard) waveOutReset(wave_device);
    for (WAVEHDR& header : buffer_headers)
        if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(wave_device, &header, sizeof(WAVEHDR));
    close_wave_device();
}

}  // namespace zemplay
