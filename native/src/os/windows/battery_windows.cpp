// System batteries through the battery class driver: the battery device interfaces listed with SetupDi, each
// opened and asked for its tag, its information (capacities, cycle count) and its status (charge, state).
#include <windows.h>
#include <setupapi.h>
#include <winioctl.h>
#include <poclass.h>

#include <vector>

#include "os/battery.h"

namespace vorn::os {
namespace {

// GUID_DEVCLASS_BATTERY, the interface class of battery devices.
const GUID kBatteryClass = {0x72631e54, 0x78a4, 0x11d0, {0xbc, 0xf7, 0x00, 0xaa, 0x00, 0xb7, 0xb3, 0x2a}};

// Reads the thread's last error, so call it before another system call can change that value. A
// failed open with code 5 gives "opening the battery failed (error 5)".
std::string last_error_text(const char* step) { return std::string(step) + " failed (error " + std::to_string(GetLastError()) + ")"; }

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// nothing when the battery is not a system battery (a UPS or a device's own battery)
std::expected<std::optional<BatteryInfo>, std::string> read_battery_device(const wchar_t* device_path) {
    Handle battery;
    battery.h = CreateFileW(device_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (battery.h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text("opening the battery"));

    // One query structure serves two requests: the tag request fills BatteryTag, then the level is
    // set for the information request.
    BATTERY_QUERY_INFORMATION query = {};
    // A wait of 0 makes the tag request answer at once instead of waiting for a battery to be
    // inserted.
    DWORD wait = 0, got = 0;
    // A zero tag means no battery is present and counts as a failure too.
    if (!DeviceIoControl(battery.h, IOCTL_BATTERY_QUERY_TAG, &wait, sizeof wait, &query.BatteryTag,
                         sizeof query.BatteryTag, &got, nullptr) ||
        query.BatteryTag == 0)
        return std::unexpected(last_error_text("reading the battery tag"));

    BATTERY_INFORMATION info = {};
    query.InformationLevel = BatteryInformation;
    if (!DeviceIoControl(battery.h, IOCTL_BATTERY_QUERY_INFORMATION, &query, sizeof query, &info, sizeof info, &got,
                         nullptr))
        return std::unexpected(last_error_text("reading the battery information"));
    // An empty optional is a success value, so the caller leaves this device out without reporting
    // an error.
    if (!(info.Capabilities & BATTERY_SYSTEM_BATTERY)) return std::optional<BatteryInfo>{};

    // The zeroed timeout asks for the current status at once. The tag ties the request to the
    // battery queried above; if that battery has been swapped since, the request fails.
    BATTERY_WAIT_STATUS wait_status = {};
    wait_status.BatteryTag = query.BatteryTag;
    BATTERY_STATUS status = {};
    if (!DeviceIoControl(battery.h, IOCTL_BATTERY_QUERY_STATUS, &wait_status, sizeof wait_status, &status,
                         sizeof status, &got, nullptr))
        return std::unexpected(last_error_text("reading the battery status"));
    // The unknown marker would otherwise pass as a huge charge, and a full capacity of zero cannot
    // serve as the divisor of a charge ratio.
    if (status.Capacity == BATTERY_UNKNOWN_CAPACITY || info.FullChargedCapacity == 0)
        return std::unexpected(std::string("the battery reports no charge"));

    // mWh, or a relative scale when the battery says so; only the ratios are used.
    BatteryInfo out;
    // Thousandths to whole units: 45000 mWh becomes 45.0 Wh.
    out.energy_now = status.Capacity / 1000.0;
    out.energy_full = info.FullChargedCapacity / 1000.0;
    // 0.0 stands for an unknown design capacity, so check for it before dividing by this field.
    out.energy_full_design = info.DesignedCapacity == BATTERY_UNKNOWN_CAPACITY ? 0.0 : info.DesignedCapacity / 1000.0;
    // The order matters: a charging battery normally has the on-line flag too, so the on-line
    // tests come after both activity flags. On line and idle, 50000 of 50000 is Full and 40000 of
    // 50000 is NotCharging. With none of the flags set, state keeps its default.
    if (status.PowerState & BATTERY_CHARGING) out.state = BatteryState::Charging;
    else if (status.PowerState & BATTERY_DISCHARGING) out.state = BatteryState::Discharging;
    else if ((status.PowerState & BATTERY_POWER_ON_LINE) && status.Capacity >= info.FullChargedCapacity)
        out.state = BatteryState::Full;
    else if (status.PowerState & BATTERY_POWER_ON_LINE) out.state = BatteryState::NotCharging;
    // A battery without a cycle counter reports 0.
    if (info.CycleCount != 0) out.cycle_count = info.CycleCount;
    return std::optional<BatteryInfo>{out};
}

class WindowsBatteryReader : public BatteryReader {
public:
    // The outer error means the listing itself failed; an inner one concerns a single battery and
    // leaves the others readable. A machine without batteries gives an empty vector.
    std::expected<std::vector<std::expected<BatteryInfo, std::string>>, std::string> batteries() override {
        HDEVINFO devices = SetupDiGetClassDevsW(&kBatteryClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (devices == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text("listing the batteries"));
        std::vector<std::expected<BatteryInfo, std::string>> out;
        // The bound ends the loop even if the enumeration never reports its end.
        for (DWORD index = 0; index < 100; ++index) {
            SP_DEVICE_INTERFACE_DATA iface = {};
            // SetupDi checks cbSize to recognise the structure, and the call fails if it is not
            // set.
            iface.cbSize = sizeof iface;
            if (!SetupDiEnumDeviceInterfaces(devices, nullptr, &kBatteryClass, index, &iface)) break;
            DWORD needed = 0;
            // This call is expected to fail for lack of a buffer; only the size it stores in
            // needed matters. If it fails for another reason, needed can stay 0, which the next
            // test catches.
            SetupDiGetDeviceInterfaceDetailW(devices, &iface, nullptr, 0, &needed, nullptr);
            if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
                out.push_back(std::unexpected(last_error_text("reading the battery's device path")));
                continue;
            }
            std::vector<unsigned char> buffer(needed);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            // cbSize is the size of the fixed structure, not of the whole buffer with the path
            // behind it.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!SetupDiGetDeviceInterfaceDetailW(devices, &iface, detail, needed, &needed, nullptr)) {
                out.push_back(std::unexpected(last_error_text("reading the battery's device path")));
                continue;
            }
            auto one = read_battery_device(detail->DevicePath);
            // Three outcomes: an error is kept in the list, a system battery is added, and an
            // empty optional adds nothing.
            if (!one) out.push_back(std::unexpected(one.error()));
            else if (*one) out.push_back(**one);
        }
        // Failures inside the loop continue rather than return, so the device list is always freed
        // here.
        SetupDiDestroyDeviceInfoList(devices);
        return out;
    }
};

}  // namespace

std::unique_ptr<BatteryReader> new_system_battery_reader() { return std::make_unique<WindowsBatteryReader>(); }

}  // namespace vorn::os
