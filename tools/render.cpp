// SPDX-License-Identifier: AGPL-3.0-or-later
// Renders audio through the Quenrix Transient Designer, loaded the way a DAW loads it: the
// VST3 bundle through JUCE's hosting, the LV2 through lilv, or the CLAP through our CLAP host
// (RenderTargets). Prints a one-line summary of what went in and what came out.

#include "RenderTargets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

namespace
{
    using quenrix::render::LoadError;
    using quenrix::render::Options;
    using quenrix::render::PresetError;

    // Goes to stdout when help is asked for, and to stderr below the message of any other
    // UsageError. Both paths are in main.
    constexpr const char* usage =
        "usage: quenrix-render [--in FILE.wav] [--out FILE.wav] [--force] [--plugin BUNDLE.vst3|BUNDLE.lv2|LV2-URI|FILE.clap|CLAP-ID]\n"
        "                      [--preset NAME] [--attack 0..100] [--sustain 0..100] [--mix 0..100]\n"
        "                      [--block 1..65536] [--rate 8000..384000] [--seconds 0.1..600]\n"
        "Without --in, a drum-like test signal of --seconds (default 4) is synthesised.\n"
        "Without --plugin, Quenrix_Demo.vst3 is taken from ~/.vst3, /usr/lib/vst3 or /usr/local/lib/vst3,\n"
        "the first that has it. --force lets --out replace the --in file.\n"
        "--preset sets the three values from a factory preset; --attack, --sustain and --mix change them after it.\n"
        "An LV2 given by URI is looked up on LV2_PATH (default ~/.lv2 and the system's folders),\n"
        "a CLAP given by id (com.quenrix.transient-designer) on CLAP_PATH, ~/.clap and /usr/lib/clap.\n";

    // Ends the run from any depth. An empty message means help was requested, which main treats as
    // success. Any other text is an error and gives exit code 2. The run function also throws it
    // for files it cannot read or write.
    struct UsageError
    {
        juce::String message;
    };

    // Strict wrapper around strtod: the whole text must be one finite number, or the result is
    // empty. The character filter keeps out forms strtod would accept, such as "inf", "nan" and
    // hexadecimal.
    std::optional<double> parseNumber (const juce::String& text)
    {
        auto t = text.trim();

        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
            return std::nullopt;

        // The end pointer will point into the text held by t, so t must stay alive and unchanged
        // until the check below.
        char* end = nullptr;
        const auto value = std::strtod (t.toRawUTF8(), &end);

        // The filter alone lets "1-2" through, but strtod stops at the '-' and leaves text behind.
        // "1e999" is consumed whole yet overflows to infinity, so finiteness is tested too.
        if (end == nullptr || *end != 0 || ! std::isfinite (value))
            return std::nullopt;

        return value;
    }

    // Both bounds are inclusive. Text that is no number and a number out of range give the same
    // message, which names the option and quotes the text.
    double numberArgument (const juce::String& option, const juce::String& text, double low, double high)
    {
        const auto value = parseNumber (text);

        if (! value.has_value() || *value < low || *value > high)
            throw UsageError { option + " wants a number from " + juce::String (low) + " to " + juce::String (high) + ", not '" + text + "'" };

        return *value;
    }

    // Also through a symbolic or hard link: the check compares the files, not their names.
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        // Equal paths count as the same file even if nothing exists there, a case in which stat
        // below would fail.
        if (a == b)
            return true;

        // Device and inode together identify a file. If either path cannot be examined, for
        // instance an output not yet written, the answer is false.
        struct stat sa
        {
        }, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
               && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    // Reads the arguments in one pass, then applies defaults and the checks that involve several
    // options. Those wait until after the loop so the order of options does not matter: --force
    // may follow --out. A repeated option overwrites its earlier value.
    Options parse (const juce::StringArray& args)
    {
        Options options;
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile ("quenrix-render.wav");

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& option = args[i];

            // Tested before a value is demanded, so it works as the last argument. Directly after
            // an option that takes a value, "--help" is consumed as that value instead.
            if (option == "--help" || option == "-h")
                throw UsageError {};

            if (option == "--force")
            {
                options.force = true;
                continue;
            }

            // All options from here on take a value. A misspelt option in last place also ends up
            // here, hence the double wording.
            if (i + 1 >= args.size())
                throw UsageError { "unknown or incomplete option '" + option + "'" };

            // Advances past the value, whatever it looks like: in "--attack -5" the -5 is taken as
            // the value and then fails the range check.
            const auto value = args[++i];
            // getChildFile returns an absolute path unchanged, so relative and absolute names both
            // work.
            const auto cwd = juce::File::getCurrentWorkingDirectory();

            if (option == "--in")
                options.input = cwd.getChildFile (value);
            else if (option == "--out")
                options.output = cwd.getChildFile (value);
            else if (option == "--plugin")
            {
                // Bundles are directories and are often typed with a trailing slash, which would
                // defeat the suffix tests. The order of the tests matters:
                // "com.quenrix.transient-designer" is taken as a CLAP id because it has a dot, no
                // slash and no known suffix, while "Quenrix_Demo.vst3" and a name without a dot
                // fall through to the VST3 bundle.
                const auto trimmed = value.trimCharactersAtEnd ("/");

                if (trimmed.endsWithIgnoreCase (".lv2"))
                    options.lv2 = cwd.getChildFile (trimmed).getFullPathName().toStdString();
                else if (trimmed.contains ("://") || trimmed.startsWith ("urn:"))
                    options.lv2 = trimmed.toStdString();
                else if (trimmed.endsWithIgnoreCase (".clap"))
                    options.clap = cwd.getChildFile (trimmed).getFullPathName().toStdString();
                else if (! trimmed.containsChar ('/') && ! trimmed.endsWithIgnoreCase (".vst3") && trimmed.containsChar ('.'))
                    options.clap = trimmed.toStdString(); // a CLAP id: reverse domain name
                else
                    options.bundle = cwd.getChildFile (value);
            }
            else if (option == "--preset")
                options.preset = value;
            else if (option == "--attack")
                options.attack = (float) numberArgument (option, value, 0.0, 100.0);
            else if (option == "--sustain")
                options.sustain = (float) numberArgument (option, value, 0.0, 100.0);
            else if (option == "--mix")
                options.mix = (float) numberArgument (option, value, 0.0, 100.0);
            else if (option == "--block")
                options.blockSize = juce::roundToInt (numberArgument (option, value, 1.0, 65536.0));
            else if (option == "--rate")
                options.sampleRate = numberArgument (option, value, 8000.0, 384000.0);
            else if (option == "--seconds")
                options.seconds = numberArgument (option, value, 0.1, 600.0);
            else
                throw UsageError { "unknown option '" + option + "'" };
        }

        // With a preset, values not given stay empty, so they remain distinguishable from values
        // the user set to override it.
        if (options.preset.isEmpty())
        {
            options.attack = options.attack.value_or (50.0f);
            options.sustain = options.sustain.value_or (20.0f);
            options.mix = options.mix.value_or (100.0f);
        }

        if (options.output.isDirectory())
            throw UsageError { "--out names a directory: " + options.output.getFullPathName() };

        // A default File means no --in was given and the signal is synthesised, so there is
        // nothing to protect.
        if (options.input != juce::File() && ! options.force && sameFile (options.input, options.output))
            throw UsageError { "--out is the input file " + options.input.getFullPathName() + "; give --force to replace it" };

        return options;
    }

    // Four bars of kick, snare and hats at 120 bpm: sharp onsets with decaying tails.
    juce::AudioBuffer<float> synthesiseDrums (double sampleRate, double seconds)
    {
        // At the largest accepted values, 600 s at 384000 Hz, this is 230,400,000 samples, which
        // fits an int.
        const auto length = (int) (sampleRate * seconds);
        juce::AudioBuffer<float> drums (2, length);
        // Needed because hits are added into the buffer and its memory does not start out zeroed.
        drums.clear();
        // The fixed seed makes the signal identical from run to run for the same rate and length,
        // so results can be compared.
        juce::Random random (0x5eed);
        // 6000 samples at 48000 Hz. It stays a double because 44100 Hz gives 5512.5, and rounding
        // the step would make later hits drift.
        const auto step = sampleRate * 60.0 / 120.0 / 4.0; // sixteenth notes

        for (int hit = 0; hit * step < length; ++hit)
        {
            const auto start = (int) (hit * step);
            // In each group of 16 steps the kick falls on 0, 8 and 10 and the snare on 4 and 12.
            // The hat sounds on all of them.
            const auto kick = hit % 8 == 0 || hit % 16 == 10;
            const auto snare = hit % 8 == 4;

            // A hit rings for up to half a second, which is four steps, so it overlaps the next
            // ones. That is why samples are added, not set.
            for (int i = start; i < juce::jmin (length, start + (int) (sampleRate * 0.5)); ++i)
            {
                const auto t = (i - start) / sampleRate;
                auto left = 0.0, right = 0.0;

                if (kick)
                {
                    // This is the integral of a falling frequency, 45 + 60 * exp(-25 t) Hz: the
                    // kick starts at 105 Hz and settles towards 45 Hz. Multiplying a changing
                    // frequency by t instead would bend the pitch differently.
                    const auto phase = juce::MathConstants<double>::twoPi * (45.0 * t + 60.0 * (1.0 - std::exp (-t * 25.0)) / 25.0);
                    const auto k = 0.8 * std::sin (phase) * std::exp (-t * 7.0);
                    left += k;
                    right += k;
                }

                if (snare)
                {
                    const auto body = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 190.0 * t) * std::exp (-t * 20.0);
                    // Left and right draw separate random numbers, so the noise is wide while the
                    // body stays in the centre.
                    const auto noise = 0.35 * std::exp (-t * 14.0);
                    left += body + noise * (random.nextDouble() * 2.0 - 1.0);
                    right += body + noise * (random.nextDouble() * 2.0 - 1.0);
                }

                const auto hat = 0.08 * std::exp (-t * 60.0);
                left += hat * (random.nextDouble() * 2.0 - 1.0) * 0.7;
                right += hat * (random.nextDouble() * 2.0 - 1.0);

                drums.addSample (0, i, (float) left);
                drums.addSample (1, i, (float) right);
            }
        }

        return drums;
    }

    // Running totals over all channels together: count grows by the buffer length once per
    // channel, so the RMS is one figure for the whole buffer.
    struct Levels
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;
        juce::int64 count = 0;
    };

    Levels measure (const juce::AudioBuffer<float>& buffer)
    {
        Levels levels;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                levels.peak = juce::jmax (levels.peak, std::abs (samples[i]));
                // Widened to double before multiplying, since a float sum would lose small squares
                // over millions of samples.
                levels.sumOfSquares += (double) samples[i] * samples[i];
            }

            levels.count += buffer.getNumSamples();
        }

        return levels;
    }

    // Zero has no logarithm and is printed as "-inf"; other gains are floored at -200 dB. A gain
    // of 0.5 gives "-6.0 dBFS".
    juce::String decibels (double gain)
    {
        return gain > 0.0 ? juce::String (juce::Decibels::gainToDecibels (gain, -200.0), 1) + " dBFS" : "-inf dBFS";
    }

    juce::String describe (const Levels& levels)
    {
        // An empty buffer has a count of zero and is reported as silence instead of dividing by
        // it.
        const auto rms = levels.count > 0 ? std::sqrt (levels.sumOfSquares / (double) levels.count) : 0.0;
        return "peak " + decibels (levels.peak) + ", rms " + decibels (rms);
    }

    // Takes the whole signal into memory, processes it in place block by block and writes it out.
    // Failures leave as exceptions for main to turn into exit codes, so a return means success.
    int run (const Options& options)
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = options.sampleRate.value_or (48000.0);

        if (options.input != juce::File())
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

            if (reader == nullptr)
                throw UsageError { "cannot read " + options.input.getFullPathName() + " as a WAV or AIFF file" };

            if (reader->numChannels < 1 || reader->numChannels > 2)
                throw UsageError { "the input must be mono or stereo, not " + juce::String (reader->numChannels) + " channels" };

            // The limit is a count of 230,400,000 samples, which also keeps the narrowing to int
            // below exact.
            if (reader->lengthInSamples > (juce::int64) 600 * 384000)
                throw UsageError { "the input is longer than the 600 seconds this tool renders" };

            // Nothing is resampled: --rate only changes the rate the samples are taken to have. A
            // file of 48000 samples rendered with --rate 96000 lasts half a second.
            sampleRate = options.sampleRate.value_or (reader->sampleRate);
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

            if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
                throw UsageError { "reading " + options.input.getFullPathName() + " failed" };
        }
        else
        {
            audio = synthesiseDrums (sampleRate, options.seconds);
        }

        const auto channels = audio.getNumChannels();
        // Comes after the input is read because it needs the channel count and rate. If it throws,
        // no output has been touched.
        const auto target = quenrix::render::load (options, channels, sampleRate);

        // Must be measured now, as the loop below overwrites audio with the processed signal.
        const auto before = measure (audio);
        juce::AudioBuffer<float> block (channels, options.blockSize);
        const auto started = std::chrono::steady_clock::now();

        // The last block may be shorter: 100000 samples in blocks of 4096 make 24 full blocks and
        // one of 1696. Empty input skips the loop.
        for (int start = 0; start < audio.getNumSamples(); start += options.blockSize)
        {
            const auto length = juce::jmin (options.blockSize, audio.getNumSamples() - start);
            // The final true keeps the existing allocation, so a short last block does not
            // allocate memory inside the timed loop.
            block.setSize (channels, length, false, false, true);

            for (int channel = 0; channel < channels; ++channel)
                block.copyFrom (channel, 0, audio, channel, start, length);

            target->process (block);

            for (int channel = 0; channel < channels; ++channel)
                audio.copyFrom (channel, start, block, channel, 0, length);
        }

        // Read before finish so that only the block loop, copies included, counts towards the
        // speed.
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        target->finish();
        const auto after = measure (audio);

        // Write beside the destination and move into place, so a failure leaves no half file.
        auto output = options.output;

        if (! output.getParentDirectory().createDirectory())
            throw UsageError { "cannot create the directory of " + output.getFullPathName() };

        // A sibling stays in the same directory, so the final move need not cross file systems.
        const auto partial = output.getSiblingFile (output.getFileName() + ".partial");
        // FileOutputStream appends to an existing file, so a leftover from an earlier run has to
        // go first.
        partial.deleteFile();
        {
            auto stream = std::make_unique<juce::FileOutputStream> (partial);

            if (! stream->openedOk())
                throw UsageError { "cannot write " + output.getFullPathName() };

            juce::WavAudioFormat wav;
            // A 32-bit WAV from JUCE holds floats, so peaks above 0 dBFS are kept instead of
            // clipped.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));

            // The writer takes the stream only when creation succeeds. Releasing it here prevents
            // a double delete; on failure the unique_ptr still frees it.
            if (writer != nullptr)
                stream.release(); // the writer owns the stream now

            const auto written = writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) && writer->flush();
            // Destroying the writer completes the header and closes the file, which has to happen
            // before the file is moved.
            writer.reset();

            if (! written)
            {
                partial.deleteFile();
                throw UsageError { "writing " + output.getFullPathName() + " failed" };
            }
        }

        // An existing output is replaced. With --force that may be the input itself, which by now
        // has been read completely and closed.
        if (! partial.moveFileTo (output))
        {
            partial.deleteFile();
            throw UsageError { "cannot move the rendered file to " + output.getFullPathName() };
        }

        const auto duration = audio.getNumSamples() / sampleRate;
        const auto values = target->values();
        const auto preset = options.preset.isEmpty() ? juce::String() : " (preset " + options.preset + ")";
        // The last figure is audio duration over processing time: 4 s rendered in 0.02 s prints
        // 200x. An elapsed time of zero prints 0x instead of dividing by zero.
        std::printf ("%s: %.2f s, %d ch, %.0f Hz, %d-sample blocks, attack %.2f sustain %.2f mix %.2f%s | in %s | out %s | %.3f s (%.0fx real time) -> %s\n",
                     target->describe().toRawUTF8(),
                     duration,
                     channels,
                     sampleRate,
                     options.blockSize,
                     (double) values[0],
                     (double) values[1],
                     (double) values[2],
                     preset.toRawUTF8(),
                     describe (before).toRawUTF8(),
                     describe (after).toRawUTF8(),
                     elapsed,
                     elapsed > 0.0 ? duration / elapsed : 0.0,
                     output.getFullPathName().toRawUTF8());
        return 0;
    }
} // namespace

int main (int argc, char* argv[])
{
    // Declared first so that JUCE is running before any plug-in is loaded and shuts down only
    // after run has destroyed it.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Exit codes for scripts: 0 for a finished render or help, 1 when loading fails, 2 for preset,
    // usage and file errors.
    try
    {
        return run (parse (args));
    }
    catch (const PresetError& e)
    {
        std::fprintf (stderr, "quenrix-render: %s\n", e.message.toRawUTF8());
        return 2;
    }
    catch (const LoadError& e)
    {
        std::fprintf (stderr, "quenrix-render: %s\n", e.message.toRawUTF8());
        return 1;
    }
    catch (const UsageError& e)
    {
        if (e.message.isEmpty())
        {
            std::fputs (usage, stdout);
            return 0;
        }

        std::fprintf (stderr, "quenrix-render: %s\n%s", e.message.toRawUTF8(), usage);
        return 2;
    }
}
