// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Shaper.h"
#include "AttackCurve.h"
#include "TargetClones.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
    using quenrix::Floats8;
    using quenrix::Ints8;

    // The argument of the attack curve, 3 u, for eight leads (a NaN lead stays NaN).
    [[gnu::always_inline]] inline void curveArgument (const Floats8& lead, Floats8& y)
    {
        const auto t = 5.0f * lead;
        y = 3.0f * (t < 0.0f ? Floats8 {} : (1.0f < t ? Floats8 {} + 1.0f : t));
    }

    // True when any lane is set.
    [[gnu::always_inline]] inline bool anyLane (const Ints8& mask)
    {
        unsigned long long lanes[4];
        std::memcpy (lanes, &mask, sizeof (lanes));
        return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0;
    }

    // Where every lead of eight is zero or negative, every attack gain is exactly 1 and the
    // curve can be skipped; a NaN lead, beside a non-finite sample, must make its gain NaN.
    [[gnu::always_inline]] inline bool anyAttack (const Floats8& lead) { return anyLane (! (lead <= 0.0f)); }

    // Multiplies eight smoothed gains by the attack gains of their leads.
    [[gnu::always_inline]] inline void applyAttack (const Floats8& lead, float a, Floats8& gain)
    {
        Floats8 curve;
        curveArgument (lead, curve);
        quenrix::tanhInPlace (curve);
        gain = (1.0f + a * curve) * gain;
    }

    // The shaper's second pass over a chunk: attack gain, clip and blend, sample by sample
    // independent, so it vectorises. Built twice, for AVX2 and for every x86-64, and chosen
    // when the plug-in loads; both give the same results.
    QUENRIX_AVX2_AND_DEFAULT void applyGains (float* x, const float* lead, float* gain, int length, bool withAttack, float a, float m, float dry)
    {
        // At attack 0 the attack gain is exactly 1 and the curve is never evaluated. Otherwise
        // the gains are first multiplied by the attack gains in a pass of their own, eight at a
        // time, the last few through a copy padded with zero leads.
        if (withAttack)
        {
            auto i = 0;
            for (; i + 8 <= length; i += 8)
            {
                Floats8 leads, gains;
                std::memcpy (&leads, lead + i, sizeof (leads));
                if (! anyAttack (leads))
                    continue;
                std::memcpy (&gains, gain + i, sizeof (gains));
                applyAttack (leads, a, gains);
                std::memcpy (gain + i, &gains, sizeof (gains));
            }

            if (i < length)
            {
                float leadTail[8] {}, gainTail[8] {};
                std::copy (lead + i, lead + length, leadTail);
                std::copy (gain + i, gain + length, gainTail);
                Floats8 leads, gains;
                std::memcpy (&leads, leadTail, sizeof (leads));
                std::memcpy (&gains, gainTail, sizeof (gains));
                applyAttack (leads, a, gains);
                std::memcpy (gainTail, &gains, sizeof (gains));
                std::copy (gainTail, gainTail + (length - i), gain + i);
            }
        }

        for (int i = 0; i < length; ++i)
        {
            auto w = gain[i] * x[i];
            w = 1.2f < w ? 1.2f : w; // a NaN w stays NaN
            w = -1.2f > w ? -1.2f : w;
            x[i] = x[i] * dry + w * m;
        }
    }

    using Floats = float __attribute__ ((vector_size (16)));
    using Ints = int __attribute__ ((vector_size (16)));

    // The shaper state of one or two slots, a slot per vector lane. Lanes beyond the slots
    // carry whatever is convenient and are never stored.
    struct Followers
    {
        Floats fast, slow, gain;
        Ints counter;
    };

    // All bits set in the lanes where the envelopes and the gain are all finite: x - x is +0
    // (all bits clear) for every finite x and NaN otherwise.
    [[gnu::always_inline]] inline Ints finiteLanes (Floats fast, Floats slow, Floats gain)
    {
        return (Ints) ((fast - fast) + (slow - slow) + (gain - gain)) == 0;
    }

    // The serial part of the shaper over a chunk: each sample's lead of the fast envelope and
    // its smoothed gain. The slots' independent recursions share each instruction, and every
    // choice is a select instead of a branch (onsets come and go at random, and a mispredicted
    // branch costs more than the arithmetic). The guarded form also resets a slot whose state
    // turned non-finite and holds the counter at its ceiling, after every sample.
    template <int numSlots, bool guarded>
    [[gnu::always_inline]] inline void followSamples (Followers& f, float* const* channels, int start, int length, float s, int hold, float (*leads)[256], float (*gains)[256])
    {
        const Floats zero {}, one { 1.0f, 1.0f, 1.0f, 1.0f };
        const Ints noCount {};
        auto [fast, slow, gain, counter] = f;

        for (int i = 0; i < length; ++i)
        {
            Floats x {};
            for (int c = 0; c < numSlots; ++c)
                x[c] = channels[c][start + i];

            const auto r = (Floats) ((Ints) x & 0x7fffffff);
            // Both candidates, then the choice: the same arithmetic as r * k + fast * (1 - k).
            const auto rising = r * 0.2f + fast * (1.0f - 0.2f);
            const auto falling = r * 0.95f + fast * (1.0f - 0.95f);
            fast = r > fast ? rising : falling;
            slow = slow + 0.019999980926513671875f * (r - slow);
            const auto d = fast - slow;

            if constexpr (guarded)
                counter = d > 0.01f ? noCount : counter - (counter != INT_MAX); // a true lane is -1
            else
                counter = d > 0.01f ? noCount : counter + 1;

            const auto q = slow / (slow + 0.05f);
            const auto sustaining = (counter > hold) & (slow > 0.001f);
            const auto target = sustaining ? 1.0f + s * q * q : one;
            gain = (target - gain) * 0.05f + gain;

            for (int c = 0; c < numSlots; ++c)
            {
                leads[c][i] = d[c];
                gains[c][i] = gain[c];
            }

            if constexpr (guarded)
            {
                // A NaN or infinite input sample passes through, but must not poison its slot.
                const auto finite = finiteLanes (fast, slow, gain);
                fast = finite ? fast : zero;
                slow = finite ? slow : zero;
                gain = finite ? gain : one;
                counter = finite ? counter : noCount;
            }
        }

        f = { fast, slow, gain, counter };
    }

    template <int numSlots>
    bool allFinite (const Followers& f)
    {
        const auto finite = finiteLanes (f.fast, f.slow, f.gain);
        auto result = true;
        for (int c = 0; c < numSlots; ++c)
            result = result && finite[c] != 0;
        return result;
    }

    // Non-finite state never turns finite again within a chunk (NaN stays NaN, and an infinite
    // envelope or gain turns into NaN or stays infinite), and a counter that cannot reach its
    // ceiling within the chunk never needs holding. So the chunk runs unguarded first, and
    // only runs again, guarded from its start, when it ended with non-finite state; the
    // results are the same as checking after every sample.
    template <int numSlots>
    [[gnu::always_inline]] inline void followChunk (Followers& f, float* const* channels, int start, int length, float s, int hold, float (*leads)[256], float (*gains)[256])
    {
        auto farFromCeiling = true;
        for (int c = 0; c < numSlots; ++c)
            farFromCeiling = farFromCeiling && f.counter[c] <= INT_MAX - length;

        if (farFromCeiling)
        {
            auto trial = f;
            followSamples<numSlots, false> (trial, channels, start, length, s, hold, leads, gains);

            if (allFinite<numSlots> (trial)) [[likely]]
            {
                f = trial;
                return;
            }
        }

        followSamples<numSlots, true> (f, channels, start, length, s, hold, leads, gains);
    }

    // Built for AVX2 (three-operand instructions and single-instruction selects) and for every
    // x86-64, like the second pass.
    QUENRIX_AVX2_AND_DEFAULT void followOneSlot (Followers& f, float* const* channels, int start, int length, float s, int hold, float (*leads)[256], float (*gains)[256])
    {
        followChunk<1> (f, channels, start, length, s, hold, leads, gains);
    }

    QUENRIX_AVX2_AND_DEFAULT void followTwoSlots (Followers& f, float* const* channels, int start, int length, float s, int hold, float (*leads)[256], float (*gains)[256])
    {
        followChunk<2> (f, channels, start, length, s, hold, leads, gains);
    }

    [[gnu::always_inline]] inline Floats broadcast (float v) { return Floats { v, v, v, v }; }

    // The stores of pipelineOneSlot, four groups deep: each stage of a pass of its loop reads
    // what an earlier pass stored, at the group's number modulo four.
    struct OneSlotPipeline
    {
        alignas (32) float leads[4][8], slows[4][8], targets[4][8], gains[4][8];
        alignas (32) int counts[4][8];
        quenrix::TanhSteps curves[4];
        bool attacking[4] {};

        // A group's magnitudes and their two products.
        alignas (32) float magnitudes[4][8], risingParts[4][8], fallingParts[4][8];
    };

    // Takes group's eight samples of x and stores their magnitudes and the two products, or
    // gives false if the group holds a sample out of range.
    [[gnu::always_inline]] inline bool prepareGroup (OneSlotPipeline& p, const float* x, int group)
    {
        Floats8 in;
        std::memcpy (&in, x + 8 * group, sizeof (in));
        const auto r = (Floats8) ((Ints8) in & 0x7fffffff);
        if (anyLane (! (r <= 1e30f))) // a NaN is out of range too
            return false;
        const Floats8 rising = r * 0.2f, falling = r * 0.95f;
        std::memcpy (p.magnitudes[group & 3], &r, sizeof (r));
        std::memcpy (p.risingParts[group & 3], &rising, sizeof (rising));
        std::memcpy (p.fallingParts[group & 3], &falling, sizeof (falling));
        return true;
    }

    // Runs the envelopes and the counter over the group stored at e, storing its leads, slow
    // envelopes and counts; where smoothing, also the smoothed gains of the group stored at g.
    [[gnu::always_inline]] inline void followGroup (OneSlotPipeline& p, int e, int g, bool smoothing, Floats& fast, Floats& slow, Floats& gain, Ints& counter)
    {
        // The recursions keep the slot in every lane of a vector, so that choices are
        // selects: branches on the envelope's direction would be mispredicted on most
        // samples of real audio.
        for (int t = 0; t < 8; ++t)
        {
            const auto r = broadcast (p.magnitudes[e][t]);
            const auto rising = p.risingParts[e][t] + fast * (1.0f - 0.2f);
            const auto falling = p.fallingParts[e][t] + fast * (1.0f - 0.95f);
            fast = r > fast ? rising : falling;
            slow = slow + 0.019999980926513671875f * (r - slow);
            const auto d = fast - slow;
            counter = d > 0.01f ? Ints {} : counter + 1;
            p.leads[e][t] = d[0];
            p.slows[e][t] = slow[0];
            p.counts[e][t] = counter[0];

            if (smoothing)
            {
                gain = (p.targets[g][t] - gain) * 0.05f + gain;
                p.gains[g][t] = gain[0];
            }
        }
    }

    // Smooths the gains towards the targets of the group stored at g, storing them.
    [[gnu::always_inline]] inline void smoothGroup (OneSlotPipeline& p, int g, Floats& gain)
    {
        for (int t = 0; t < 8; ++t)
        {
            gain = (p.targets[g][t] - gain) * 0.05f + gain;
            p.gains[g][t] = gain[0];
        }
    }

    // Takes the group stored at slot, whose eight samples are at samples, and writes them shaped:
    // the curve's last step, the clip and the blend.
    [[gnu::always_inline]] inline void finishGroup (const OneSlotPipeline& p, int slot, float* samples, float a, float m, float dry)
    {
        Floats8 in, gainTimesAttack;
        std::memcpy (&in, samples, sizeof (in));
        std::memcpy (&gainTimesAttack, p.gains[slot], sizeof (gainTimesAttack));

        if (p.attacking[slot])
        {
            Floats8 curve;
            quenrix::tanhFinish (p.curves[slot], curve);
            gainTimesAttack = (1.0f + a * curve) * gainTimesAttack;
        }

        auto w = gainTimesAttack * in;
        w = 1.2f < w ? Floats8 {} + 1.2f : w;
        w = -1.2f > w ? Floats8 {} - 1.2f : w;
        const Floats8 out = in * dry + w * m;
        std::memcpy (samples, &out, sizeof (out));
    }

    // Takes the group stored at t and stores its sustain targets and, where it attacks, the
    // first step of its attack curve (vectorised).
    [[gnu::always_inline]] inline void startGroup (OneSlotPipeline& p, int t, bool withAttack, float s, int hold)
    {
        Floats8 lead, slowOf;
        Ints8 count;
        std::memcpy (&lead, p.leads[t], sizeof (lead));
        std::memcpy (&slowOf, p.slows[t], sizeof (slowOf));
        std::memcpy (&count, p.counts[t], sizeof (count));

        p.attacking[t] = withAttack && anyAttack (lead);
        if (p.attacking[t])
        {
            Floats8 y;
            curveArgument (lead, y);
            quenrix::tanhReduce (y, p.curves[t]);
        }

        const auto q = slowOf / (slowOf + 0.05f);
        const auto sustaining = (count > hold) & (slowOf > 0.001f);
        const Floats8 target = sustaining ? 1.0f + s * q * q : Floats8 {} + 1.0f;
        std::memcpy (p.targets[t], &target, sizeof (target));
    }

    // One slot alone (side-only mode) has no second slot to share its instructions with, so
    // its steps run as a pipeline over groups of eight samples. One pass of the loop checks
    // group j + 1 and makes its magnitudes; runs the envelopes and counter of group j; the
    // sustain targets and the first step of the attack curve of group j - 1 (vectorised); the
    // smoothed gains and the curve's second step of group j - 2; its third step of group j - 3;
    // and its last step, the clip and the blend of group j - 4. The envelope and gain
    // recursions then overlap, no long chain of dependent operations holds up the loop, and
    // every stage reads what an earlier pass stored: a wide load of values just stored one by
    // one would wait for the stores, and values of the same pass would be shuffled out of
    // registers instead of loaded.
    //
    // It runs only while every sample is at most 1e30 in size and the counter cannot reach its
    // ceiling. From finite state (every path leaves it finite) such a sample cannot overflow
    // anything (the fast envelope stays below 0.8 of the largest float plus 0.2e30, the slow
    // one between its last value and the sample), so no slot turns non-finite and no guard is
    // needed. It stops before the first group holding a larger or non-finite sample and
    // returns the number of samples shaped. length is a multiple of eight.
    QUENRIX_AVX2_AND_DEFAULT int pipelineOneSlot (Followers& f, float* x, int length, bool withAttack, float a, float s, float m, float dry, int hold)
    {
        if (f.counter[0] > INT_MAX - length)
            return 0;

        auto fast = broadcast (f.fast[0]), slow = broadcast (f.slow[0]), gain = broadcast (f.gain[0]);
        auto counter = Ints { f.counter[0], f.counter[0], f.counter[0], f.counter[0] };
        OneSlotPipeline p;
        auto groups = length / 8;

        if (groups > 0 && ! prepareGroup (p, x, 0))
            groups = 0;

        for (int j = 0; j < groups + 4; ++j)
        {
            const auto e = j & 3, g = (j - 2) & 3;

            if (j + 1 < groups && ! prepareGroup (p, x, j + 1))
                groups = j + 1;

            if (j < groups)
                followGroup (p, e, g, j >= 2, fast, slow, gain, counter);
            else if (j >= 2 && j < groups + 2)
                smoothGroup (p, g, gain);

            if (j >= 4)
                finishGroup (p, j & 3, x + 8 * (j - 4), a, m, dry);

            if (j >= 3 && j < groups + 3 && p.attacking[(j - 3) & 3])
                quenrix::tanhExpm1 (p.curves[(j - 3) & 3]);

            if (j >= 2 && j < groups + 2 && p.attacking[g])
                quenrix::tanhRatio (p.curves[g]);

            if (j >= 1 && j <= groups)
                startGroup (p, (j - 1) & 3, withAttack, s, hold);
        }

        f.fast[0] = fast[0];
        f.slow[0] = slow[0];
        f.gain[0] = gain[0];
        f.counter[0] = counter[0];
        return 8 * groups;
    }
} // namespace

namespace quenrix::dsp
{
    void shapeChannels (float* const* channelsToShape, ShaperSlot* slots, int numChannels, int numSamples, const ShaperSettings& settings)
    {
        const auto count = std::min (numChannels, maxShaperSlots);

        if (count <= 0)
            return;

        const auto attack = settings.attack;
        const auto a = attack / 100.0f;
        const auto s = settings.sustain / 5.0f;
        const auto m = settings.mix / 100.0f;
        const auto dry = 1.0f - m;
        const auto hold = settings.holdSamples;

        float* channels[maxShaperSlots] {};
        Followers followers { {}, {}, { 1.0f, 1.0f, 1.0f, 1.0f }, {} };

        for (int c = 0; c < count; ++c)
        {
            channels[c] = channelsToShape[c];
            followers.fast[c] = slots[c].fast;
            followers.slow[c] = slots[c].slow;
            followers.gain[c] = slots[c].gain;
            followers.counter[c] = slots[c].counter;
        }

        // The serial recursions run first over a chunk; the attack curve, the clip and the blend
        // depend on nothing but each sample's lead, gain and value, so they follow over the whole
        // chunk at once, vectorised.
        constexpr int chunk = 256;
        float leads[2][chunk], gains[2][chunk];

        // A single slot takes the pipeline, in pieces, for as long as the input allows it.
        auto done = 0;
        if (count == 1)
        {
            constexpr int piece = 4096;
            while (numSamples - done >= 8)
            {
                const auto length = std::min (piece, (numSamples - done) / 8 * 8);
                const auto shaped = pipelineOneSlot (followers, channels[0] + done, length, attack > 0.0f, a, s, m, dry, hold);
                done += shaped;
                if (shaped < length)
                    break;
            }
        }

        for (int start = done; start < numSamples; start += chunk)
        {
            const auto length = std::min (chunk, numSamples - start);

            if (count == 2)
                followTwoSlots (followers, channels, start, length, s, hold, leads, gains);
            else
                followOneSlot (followers, channels, start, length, s, hold, leads, gains);

            for (int c = 0; c < count; ++c)
                applyGains (channels[c] + start, leads[c], gains[c], length, attack > 0.0f, a, m, dry);
        }

        for (int c = 0; c < count; ++c)
            slots[c] = { followers.fast[c], followers.slow[c], followers.gain[c], followers.counter[c] };
    }
} // namespace quenrix::dsp
