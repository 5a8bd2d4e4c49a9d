#pragma once
#include "tools/render/RenderOptions.h"

// The batch form: every input rendered with the same options into options.outputDirectory, N at
// once, each with its own processor, so every output equals a single render of that file.
//
// Before anything starts, the plan is refused (one line, exit status 2) when an output would be
// an input, two inputs would share an output, or an output's format cannot be told. Then a bad
// input (missing, unreadable, unsupported) or an existing output without --overwrite is reported
// by name while the others still render. Returns the exit status: 0 when every file rendered,
// 1 when any failed.
int runBatch (const RenderOptions& options);

// The output an input gets: DIR/<input name>.<ext>, ext from --format, else the input's own; the
// name keeps the input name's bytes.
std::filesystem::path batchOutputFor (const RenderOptions& options, const std::filesystem::path& input);
