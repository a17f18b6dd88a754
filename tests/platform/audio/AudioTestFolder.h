#pragma once
// A fresh folder for one test's files, removed with everything in it afterwards.

#include "tests/support/TemporaryFolder.h"

class AudioTestFolder : public bwtest::TemporaryFolder {
public:
    AudioTestFolder() : bwtest::TemporaryFolder("bw-audio") {}
};
