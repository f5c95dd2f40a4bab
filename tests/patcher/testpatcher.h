#pragma once

#include "patcher/patcher.h"
#include "tests/patcher/checkrecorder.h"

// A Patcher whose idea of the system's word size the test chooses.
class TestPatcher : public Patcher {
public:
    explicit TestPatcher(QObject *parent, bool is32Bit = false)
        : Patcher(parent) {
        setIs32BitForTesting(is32Bit);
    }
};

// A patcher under the recorder, watched by it, with its first check started.
inline TestPatcher *startCheck(CheckRecorder &recorder, bool is32Bit = false) {
    auto *patcher = new TestPatcher(&recorder, is32Bit);
    recorder.watch(patcher);
    patcher->fetchManifest();
    return patcher;
}
