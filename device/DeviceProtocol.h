#pragma once
// Numbers of the device's protocol that the windows act on: the tether packets, the CV calibration
// packets, the pedal's NRPN and the second-generation product.
#include <cstdint>

namespace DeviceProtocol {

// Tether packets: device packets of product byte 20, category 0, type 9 with the 3-byte payload
// [0, command, state] (state 1 on, 0 off); 29 bytes framed.
constexpr uint8_t TetherProduct = 20;
constexpr uint8_t TetherCategory = 0;
constexpr uint8_t TetherType = 9;
constexpr int TetherPacketBytes = 29;
constexpr uint8_t TetherCommandStandalone = 3;
constexpr uint8_t TetherCommandTether = 4;

// CV calibration packets, category 1: type 4 asks the device for its calibration, type 5 carries the
// 270-byte calibration in both directions, type 6 resets it to the factory values.
constexpr uint8_t CvCalibrationCategory = 1;
constexpr uint8_t CvCalibrationRequestType = 4;
constexpr uint8_t CvCalibrationDataType = 5;
constexpr uint8_t CvCalibrationResetType = 6;

// The NRPN number of the live expression-pedal reading.
constexpr int PedalNrpn = 86;

// The product ID of the second-generation device ("Tavrel2") in its identity reply.
constexpr int SecondGenerationPid = 22;

} // namespace DeviceProtocol
