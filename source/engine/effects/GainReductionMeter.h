#pragma once

/**
    The gain-reduction meter's ballistics, applied once per sample while a stage runs: the meter jumps
    up to a larger reduction at once and falls back by one thousandth of the difference per sample.
*/
inline float applyGainReductionMeterLaw (float meterDb, float reductionDb) noexcept
{
    return reductionDb > meterDb ? reductionDb : meterDb + (reductionDb - meterDb) * 0.001f;
}
