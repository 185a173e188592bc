// How faithfully an exported network reproduces the float model it came
// from, measured on held-out positions.
#pragma once

#include <string>
#include <vector>

#include "network/loader.h"
#include "training/float_model.h"
#include "training/quantised_net.h"
#include "training/training_data.h"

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

// The given network inside the engine's blend: the loss of the value the
// engine would use (the network on balanced positions, the classical
// evaluation on lopsided ones; the blend's occasional random choice left
// out), and on the positions given to the network, its loss beside the
// classical evaluation's there.
struct BlendMeasure {
    size_t positions = 0;
    double networkLoss = 0;  // the network alone, as the engine scales it
    double blendLoss = 0;
    double classicalLoss = 0;
    double networkShare = 0;      // of the positions
    double networkLossThere = 0;  // on the positions the network judges
    double classicalLossThere = 0;
};
BlendMeasure measureBlend(const Eval::NNUE::LoadedNetwork& network, const std::vector<PackedSample>& samples,
                          const std::vector<int16_t>& classical, const LossSettings& loss);

// A FEN with the sample's pieces and side to move (no castling, no en passant).
std::string sampleFen(const PackedSample& s);

}  // namespace Brenvik::Training
