#pragma once

#include "patcher.h"

// A Patcher whose idea of the system's word size the test chooses.
class TestPatcher : public Patcher {
public:
    explicit TestPatcher(QObject *parent, bool is32Bit = false)
        : Patcher(parent) {
        setIs32BitForTesting(is32Bit);
    }
};
