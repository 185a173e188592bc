// How faithfully an exported network reproduces the float model it came
// from, measured on held-out positions.
#pragma once

#include <string>
#include <vector>

#include "common/float_model.h"
#include "common/quantised_net.h"
#include "common/training_data.h"

namespace Brenvik::Training {

struct ExportCheck {
    size_t positions = 0;
    // Raw network output (engine value units before the material scale).
    double meanQuantisationError = 0;
    double maxQuantisationError = 0;
    // The same after the engine's scale, tempo and damping.
    double meanScaledError = 0;
    double maxScaledError = 0;
    // Validation loss of the float model and of the integer network on the
    // same positions: what the rounding costs in the training objective.
    double floatLoss = 0;
    double quantisedLoss = 0;
    // Positions where the engine's own inference on the exported file gave
    // another number than our integer reference (must be 0); -1 if the
    // engine check was not run.
    long engineMismatches = -1;
    long engineChecked = 0;
};

// Compares float model, integer reference and, when networkPath is given,
// the engine's inference of that file.
ExportCheck checkExport(const FloatModel& model, const QuantisedNetwork& net, const std::vector<PackedSample>& samples,
                        const LossSettings& loss, const std::string& networkPath);

std::string describeExportCheck(const ExportCheck& c);

// Mean loss of the loaded network as the engine scales it, on the samples.
double networkValidationLoss(const std::vector<PackedSample>& samples, const LossSettings& loss);

// A FEN with the sample's pieces and side to move (no castling, no en passant).
std::string sampleFen(const PackedSample& s);

}  // namespace Brenvik::Training
