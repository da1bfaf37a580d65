// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ClapHost.h"
#include "ReferenceModel.h"
#include "TestSignals.h"
#include "Ulps.h"

#include <juce_core/juce_core.h>

#include <clap/process.h>

#include <gtest/gtest.h>

#include <cmath>

// What the CLAP suites share: the files under test (from the command line) and the host's steps.
namespace clap_tests
{
    // Inline variables, so every source file that includes this header shares one copy; load reads
    // clapFile, which must be set before the first call.
    inline std::string clapFile;
    inline juce::File vst3Bundle;
    inline juce::File fuzzCorpus;
    inline std::string controlFile, controlId;

    // A failed load is recorded without ending the test and null comes back, so callers assert on
    // the pointer before using it.
    inline std::unique_ptr<quenrix::clap::Plugin> load (uint32_t maxBlock = 4096)
    {
        std::string error;
        auto plugin = quenrix::clap::Plugin::load (clapFile, 48000.0, maxBlock, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    inline uint32_t idOf (const quenrix::clap::Plugin& plugin, const char* name)
    {
        const auto* p = plugin.findParameter (name);
        EXPECT_NE (p, nullptr) << name;
        // An unknown name has already failed the test above; the 0 only avoids dereferencing null.
        return p != nullptr ? p->id : 0;
    }

    struct Setting
    {
        float attack, sustain, mix;
    };

    // Runs left and right through the plug-in in blocks, in place as hosts often do.
    inline void render (quenrix::clap::Plugin& plugin, std::vector<float>& left, std::vector<float>& right, uint32_t blockSize)
    {
        // The length comes from left alone, so right must be at least as long; a blockSize of 0
        // would never advance.
        for (size_t start = 0; start < left.size(); start += blockSize)
        {
            // The last block is cut to what remains: 1000 samples in blocks of 512 give 512, then
            // 488.
            const auto n = (uint32_t) std::min<size_t> (blockSize, left.size() - start);
            float* channels[2] = { left.data() + start, right.data() + start };
            ASSERT_EQ (plugin.process (channels, channels, n), CLAP_PROCESS_CONTINUE);
        }
    }

    inline void expectModel (const std::vector<float>& got, const std::vector<float>& expected, const std::string& what)
    {
        // Equal sizes keep expected[i] in range below; a mismatch returns before the loop.
        ASSERT_EQ (got.size(), expected.size());

        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE (ulpDistance (got[i], expected[i]), modelUlps) << what << ": sample " << i << " is " << got[i] << ", the model's " << expected[i];
    }
} // namespace clap_tests
