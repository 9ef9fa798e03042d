// The capture log: armed from the paint area's context menu, it takes the
// next drawn block; "End Sequence" writes it to Log.txt as binary text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CaptureLog {
public:
    static constexpr size_t CaptureLogLength = 65536;
    enum State : int32_t { Idle = 0, Armed = 1, Ready = 2 };

    // The context menu's "Arm capture log".
    void ArmCaptureLogClick();
    // Back to idle.
    void Reset();
    // Forgets a captured block; an armed log stays armed (the start
    // sequence: the user armed it for the stream the sequence starts).
    void ForgetCaptured();

    // The live plot offers each drawn block while BufferLock is held. An
    // armed log copies it; entries past the block are 0, as at start.
    // True when it took the block (and is now ready).
    bool TakeDrawnBlock(std::span<const uint16_t> words);

    // The log as text: three entries a line.
    std::string CaptureLogText() const;
    // Writes CaptureLogText() to `fileName` (see SaveTextFile).
    void Save(const std::string& fileName) const;

    std::array<uint16_t, CaptureLogLength> Entries{};
    int32_t CaptureIndex = 0;
    State CaptureState = Idle;
};

// Binary digits of `value`, most significant first, at least `minDigits`.
std::string ToBinaryText(uint32_t value, int minDigits);

// Writes `text` to `fileName` through a temporary file beside it, so the old
// file is replaced only by a complete new one. Never through a symbolic link
// or over a file another program holds locked. A new file gets 0666 less the
// umask, as any program's new file; a file that exists keeps its mode. Raises FileCreateError
// "Cannot create file <name> in <folder>: <reason>." (or "Cannot write ...").
void SaveTextFile(const std::string& text, const std::string& fileName);
