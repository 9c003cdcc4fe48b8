// How much of the processors' time the machine under us took for itself
// while a benchmark ran. On a virtual machine the host may run other guests
// on the processors this one thinks it has: the kernel counts that time as
// "steal" in /proc/stat. A ratio measured while a large share was stolen says
// more about the host than about the code, so the figures print it beside them.
#pragma once

#include <cstdio>
#include <optional>

namespace bench {

class StolenTime {
public:
    StolenTime() : start_(read()) {}

    // The share of the time the processors were wanted (busy or stolen)
    // since this was made that went to the host, from 0 to 1; nothing when
    // the kernel does not say.
    std::optional<double> share() const {
        const auto now = read();
        if (!start_ || !now) return std::nullopt;
        const unsigned long long busy = now->busy - start_->busy;
        const unsigned long long stolen = now->stolen - start_->stolen;
        if (busy + stolen == 0) return std::nullopt;
        return static_cast<double>(stolen) / static_cast<double>(busy + stolen);
    }

private:
    struct Ticks {
        unsigned long long busy = 0;
        unsigned long long stolen = 0;
    };

    // The first line of /proc/stat: user nice system idle iowait irq softirq steal ...
    static std::optional<Ticks> read() {
        std::FILE* file = std::fopen("/proc/stat", "r");
        if (!file) return std::nullopt;
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        const int got = std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                                    &iowait, &irq, &softirq, &steal);
        std::fclose(file);
        if (got != 8) return std::nullopt;
        return Ticks{user + nice + system + irq + softirq, steal};
    }

    std::optional<Ticks> start_;
};

}  // namespace bench
