/*
 * Maps event subtype names to their position in a fixed enumeration and to the number each one has
 * in report parameters. The Entries array is the only source. positions() indexes it by exact
 * name, numbersByFoldedName() indexes the numbered entries by case-folded name, and
 * SubTypeNumbers() renders those entries as "name=number" lines. Each derived table is a
 * function-local static, built on first use with thread-safe initialisation and never changed
 * afterwards. LogMsgSubType holds only a name, so these functions also accept names outside the
 * table.
 */
#include "acs/LogMsgSubType.h"

#include <array>

#include <QHash>

namespace acs {
namespace {

// Marks entries that have no report-parameter number. Both number-based tables skip them, while
// positions() still includes them.
constexpr int NoNumber = -1;

// One row of the enumeration: its name and either its report-parameter number or NoNumber.
struct SubTypeEntry
{
    QStringView name;
    int number;
};

// The server's enumeration in its order, with the number each name has in report parameters.
// Numbers 197 and 198 are not used; the last eight names have none.
constexpr std::array<SubTypeEntry, LogMsgSubTypeCount> Entries{{
    {u"ControllerReload", 0},
    {u"DeviceStateChanged", 1},
    {u"DriverMethodCall", 2},
    {u"ControllerTamperAlarm", 3},
    {u"ControllerTamperNorm", 4},
    {u"ControllerPowerNorm", 5},
    {u"ControllerPowerBackup", 6},
    {u"ControllerAccumulatorNorm", 7},
    {u"ControllerAccumulatorDischarged", 8},
    {u"ControllerPowerChannelShortCircuit", 9},
    {u"ControllerPowerChannelEndShortCircuit", 10},
    {u"ControllerHardwareFailure", 11},
    {u"AccessPointAlarm", 12},
    {u"AccessPointBroken", 13},
    {u"AccessPointArmedGuard", 14},
    {u"AccessPointDisarmedGuard", 15},
    {u"AccessPointBlocked", 16},
    {u"AccessPointUnblocked", 17},
    {u"AccessPointArmGuardDeniedAccess", 18},
    {u"AccessPointBlockDeniedAccess", 19},
    {u"AccessPointArmGuardDeniedSensor", 20},
    {u"AccessPointEmergencyOpened", 21},
    {u"AccessPointEmergencyEnd", 22},
    {u"AccessPointEmergencyEndDeniedButton", 23},
    {u"AccessPointPassDenied", 24},
    {u"AccessPointKeyQuery", 25},
    {u"AccessPointEntry", 26},
    {u"AccessPointExit", 27},
    {u"AccessPointExitByCardReceiver", 28},
    {u"AccessPointPassUnknown", 29},
    {u"AccessPointFirstPersonEntry", 30},
    {u"AccessPointFirstPersonExit", 31},
    {u"AccessPointFirstPersonExitByCardReceiver", 32},
    {u"AccessPointFirstPersonPassUnknown", 33},
    {u"AccessPointSecondPersonEntry", 34},
    {u"AccessPointSecondPersonExit", 35},
    {u"AccessPointSecondPersonExitByCardReceiver", 36},
    {u"AccessPointSecondPersonPassUnknown", 37},
    {u"AccessPointPassRefused", 38},
    {u"AccessPointEnteredPinUnderCompulsion", 39},
    {u"AccessPointDoorLeftOpened", 40},
    {u"AccessPointDoorLongOpened", 41},
    {u"AccessPointDoorLongOpenedEnd", 42},
    {u"AccessPointNotReceivedPermissionToPass", 43},
    {u"AccessPointButtonPressed", 44},
    {u"AccessPointOnGuardDelayStarted", 45},
    {u"AccessPointSirenOn", 46},
    {u"AccessPointSirenOff", 47},
    {u"AccessPointCardReaderTamperAlert", 48},
    {u"AccessPointCardReaderTamperNorm", 49},
    {u"DriverActivated", 50},
    {u"DriverDeactivated", 51},
    {u"DeviceOnline", 52},
    {u"DeviceOffline", 53},
    {u"AccessPointCardReaderContainerFull", 54},
    {u"AccessPointEndBroken", 55},
    {u"AccessPointAlarmDelayStarted", 56},
    {u"AccessPointDoorClosed", 57},
    {u"ConverterNotFound", 58},
    {u"ConverterNoDevicesOnCanBus", 59},
    {u"ConverterOk", 60},
    {u"AccessPointArmedGuardByKey", 61},
    {u"AccessPointDisarmedGuardByKey", 62},
    {u"AccessPointBlockedByKey", 63},
    {u"AccessPointUnblockedByKey", 64},
    {u"AccessPointArmGuardDeniedSensorByKey", 65},
    {u"AccessPointEntryByKey", 66},
    {u"AccessPointExitByKey", 67},
    {u"AccessPointPassUnknownByKey", 68},
    {u"AccessPointPassRefusedByKey", 69},
    {u"AccessPointDoorLongOpenedByKey", 70},
    {u"AccessPointDoorLongOpenedEndByKey", 71},
    {u"AccessPointOnGuardDelayStartedByKey", 72},
    {u"AccessPointDoorLeftOpenedByKey", 73},
    {u"AccessPointDoorClosedByKey", 74},
    {u"AccessPointKeyAppliedEntry", 75},
    {u"AccessPointKeyAppliedExit", 76},
    {u"GateCarPassDenied", 77},
    {u"GateCarKeyAppliedEntry", 78},
    {u"GateCarKeyAppliedExit", 79},
    {u"GateCarKeyQuery", 80},
    {u"GateCarEntry", 81},
    {u"GateCarExit", 82},
    {u"GateCarExitByCardReceiver", 83},
    {u"GateCarPassUnknown", 84},
    {u"GateCarEntryByKey", 85},
    {u"GateCarExitByKey", 86},
    {u"GateCarPassUnknownByKey", 87},
    {u"GateCarFirstPersonEntry", 88},
    {u"GateCarFirstPersonExit", 89},
    {u"GateCarFirstPersonExitByCardReceiver", 90},
    {u"GateCarFirstPersonPassUnknown", 91},
    {u"GateCarSecondPersonEntry", 92},
    {u"GateCarSecondPersonExit", 93},
    {u"GateCarSecondPersonExitByCardReceiver", 94},
    {u"GateCarSecondPersonPassUnknown", 95},
    {u"GateCarPassRefused", 96},
    {u"GateCarPassRefusedByKey", 97},
    {u"GateCarArrived", 98},
    {u"Fire", 99},
    {u"AttentionFireWarning", 100},
    {u"FireEquipmentFault", 101},
    {u"PenetrationAlarm", 102},
    {u"TrainBreak", 103},
    {u"ElecticNetworkCrash", 104},
    {u"ElectricNetworkRestored", 105},
    {u"TemperatureIncrease", 106},
    {u"NormalTemperature", 107},
    {u"InputAlarm", 108},
    {u"OutputShortCurcuit", 109},
    {u"OutputBreak", 110},
    {u"OutputOff", 111},
    {u"OutputOn", 112},
    {u"OutputRestoration", 113},
    {u"OutputStateChanged", 114},
    {u"DeviceCaseOpened", 115},
    {u"DeviceCaseClosed", 116},
    {u"VoiceNotificationOn", 117},
    {u"VoiceNotificationOff", 118},
    {u"ValveReady", 119},
    {u"ValveFault", 120},
    {u"ValveError", 121},
    {u"ValveRestoration", 122},
    {u"TrainParametersError", 123},
    {u"TrainOff", 124},
    {u"TrainOn", 125},
    {u"DPLS1NotConnected", 126},
    {u"DPLS2NotConnected", 127},
    {u"DPLS1ConnectionRestored", 128},
    {u"DPLS2ConnectionRestored", 129},
    {u"DPLSShortCircuit", 130},
    {u"DPLSCrash", 131},
    {u"TrainShortCircuit", 132},
    {u"SensorTriggered", 133},
    {u"SDUTriggered", 134},
    {u"SDUFault", 135},
    {u"ConnectionLost", 136},
    {u"ConnectionRestored", 137},
    {u"PumpOn", 138},
    {u"PumpOff", 139},
    {u"StartCircuitOperation", 140},
    {u"FaultFireFighting", 141},
    {u"AutomaticStartDelay", 142},
    {u"Extinguishing", 143},
    {u"EmergencyASPTStart", 144},
    {u"StartAUP", 145},
    {u"BlockStartAUP", 146},
    {u"AutomaticOn", 147},
    {u"AutomaticOff", 148},
    {u"StopAUP", 149},
    {u"AutomaticTestError", 150},
    {u"ManualTest", 151},
    {u"PowerCrash", 152},
    {u"AKBTestError", 153},
    {u"AKBDischarged", 154},
    {u"BatteryFault", 155},
    {u"RIPChargerFault", 156},
    {u"RIPOverload", 157},
    {u"RIPNotOverload", 158},
    {u"RIPChargerRestoration", 159},
    {u"PowerRestoration", 160},
    {u"BatteryRestoration", 161},
    {u"RIPOff", 162},
    {u"RIPOn", 163},
    {u"DeviceRestart", 164},
    {u"NeedMaintenance", 165},
    {u"RS485Off", 166},
    {u"RS485Restored", 167},
    {u"TrainDisturbance", 168},
    {u"TrainRestoration", 169},
    {u"StopTrainAlarm", 170},
    {u"TrainDisarmed", 171},
    {u"ThermometerRestoration", 172},
    {u"AlarmWaterLevelIncrease", 173},
    {u"AlarmWaterLevelDecrease", 174},
    {u"WaterLevelIncrease", 175},
    {u"NormalWaterLevel", 176},
    {u"WaterLevelDecrease", 177},
    {u"SilentAlarm", 178},
    {u"DPLSRestoration", 179},
    {u"FireEquipmentNormRestoration", 180},
    {u"LowTemperature", 181},
    {u"UnknownDevice", 182},
    {u"ControlRestoration", 183},
    {u"TrainOnDelay", 184},
    {u"TrainArmed", 185},
    {u"Identification", 186},
    {u"TechTrainRestoration", 187},
    {u"TechTrainDisturbance", 188},
    {u"ThermometerFault", 189},
    {u"TechTrainDisturbance2", 190},
    {u"FailedTrainOn", 191},
    {u"InnerZoneRestored", 192},
    {u"DepartmentArmed", 193},
    {u"DepartmentDisarmed", 194},
    {u"OrionRelayOn", 195},
    {u"OrionRelayOff", 196},
    {u"AccessPointEmegancyExitButton", 199},
    {u"AccessPointEmegancyExitButtonEnd", 200},
    {u"DoorOpenDenied", 201},
    {u"DoorOpen", 202},
    {u"InvalidDoorNumber", 203},
    {u"CommunicationModuleRestored", 204},
    {u"NewModule", 205},
    {u"NoCommunicationModule", 206},
    {u"ImpossibleKeyOperation", 207},
    {u"ImpossibleOpenDoor", 208},
    {u"BreathalyzerCheckSuccessful", 209},
    {u"VerificationTimeExpired", 210},
    {u"TimeIntervalProhibition", 211},
    {u"DataAuthenticationError", 212},
    {u"CardAuthorizationError", 213},
    {u"EnabledOperatorControl", 214},
    {u"DisabledOperatorControl", 215},
    {u"ReaderTamperAlert", 216},
    {u"ReaderTamperNorm", 217},
    {u"ReaderConnectionLost", 218},
    {u"ReaderConnectionRestored", 219},
    {u"TelvarikFacePhotoProcessing", 220},
    {u"BiometricDeviceConnectionLost", 221},
    {u"BiometricDeviceConnectionRestored", 222},
    {u"BiometricAutentificationError", 223},
    {u"ControllerKeyProcessingError", 224},
    {u"BiometricVerificationError", 225},
    {u"AccessPointFaceEntry", 226},
    {u"GateFaceEntry", 227},
    {u"AccessPointFaceExit", 228},
    {u"GateFaceExit", 229},
    {u"AccessPointFaceExitByCardReceiver", 230},
    {u"GateFaceExitByCardReceiver", 231},
    {u"AccessPointFaceEntryRefused", 232},
    {u"GateFaceEntryRefused", 233},
    {u"AccessPointFaceExitRefused", 234},
    {u"GateFaceExitRefused", 235},
    {u"AccessPointFaceExitRefusedByCardReceiver", 236},
    {u"GateFaceExitRefusedByCardReceiver", 237},
    {u"AccessPointEntryDeniedNoConfirmFace", 238},
    {u"GateFaceEntryDeniedNoConfirmFace", 239},
    {u"AccessPointFaceExitDeniedNoConfirmFace", 240},
    {u"GateFaceExitDeniedNoConfirmFace", 241},
    {u"KeyKeeper_DoorOpenByKeyOrOperator", 242},
    {u"KeyKeeper_OpenByEmployee", 243},
    {u"KeyKeeper_DoorLeftOpen", 244},
    {u"KeyKeeper_DoorClosedNoInfoWhoOpen", 245},
    {u"KeyKeeper_DoorClosed", 246},
    {u"KeyKeeper_DoorAccessDenyUnknownKey", 247},
    {u"KeyKeeper_DoorAccessDenyNoPermission", 248},
    {u"KeyKeeper_DoorOpenedKeyAccessDenyUnknownKey", 249},
    {u"KeyKeeper_DoorOpenedKeyAccessDenyNoPermission", 250},
    {u"KeyKeeper_EmployeeGaveKey", 251},
    {u"KeyKeeper_EmployeeGaveUnknownKey", 252},
    {u"KeyKeeper_EmployeeGaveUnknownThing", 253},
    {u"KeyKeeper_UnknownEmployeeGaveKey", 254},
    {u"KeyKeeper_UnknownEmployeeGaveUnknownKey", 255},
    {u"KeyKeeper_UnknownEmployeeGaveUnknownThing", 256},
    {u"KeyKeeper_EmployeeTakeKey", 257},
    {u"KeyKeeper_EmployeeTakeUnknownKey", 258},
    {u"KeyKeeper_EmployeeTakeUnknownThing", 259},
    {u"KeyKeeper_UnknownEmployeeTakeKey", 260},
    {u"KeyKeeper_UnknownEmployeeTakeUnknownKey", 261},
    {u"KeyKeeper_UnknownEmployeeTakeUnknownThing", 262},
    {u"KeyKeeper_SlotConnected", NoNumber},
    {u"KeyKeeper_SlotDisconnected", NoNumber},
    {u"PostOffice_CellOpened", NoNumber},
    {u"PostOffice_CellOpenedByEmployeeOperator", NoNumber},
    {u"PostOffice_CellClosed", NoNumber},
    {u"PostOffice_AccessDenied", NoNumber},
    {u"PostOffice_AccessDeniedUnknownKey", NoNumber},
    {u"PostOffice_RelayBlockMalfunction", NoNumber},
}};

// Maps each name to its index in Entries and matches case exactly, unlike numbersByFoldedName. All
// 269 rows are included, because every name has a position even without a number. A repeated name
// would map to its last index.
const QHash<QString, int>& positions()
{
    // The immediately invoked lambda runs only on the first call; later calls return the same
    // table.
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (int i = 0; i < LogMsgSubTypeCount; ++i)
            t.insert(Entries[size_t(i)].name.toString(), i);
        return t;
    }();
    return table;
}

// Keys folded to lower case: the table lookup ignores letter case.
const QHash<QString, QString>& numbersByFoldedName()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const SubTypeEntry& e : Entries)
            if (e.number != NoNumber)
                t.insert(e.name.toString().toCaseFolded(), QString::number(e.number));
        return t;
    }();
    return table;
}

} // namespace

int LogMsgSubType::position() const
{
    // Exact-case lookup that returns -1 for any name the table lacks, including a case variant
    // such as "fire".
    return positions().value(name, -1);
}

QString LogMsgSubTypeName(const LogMsgSubType& value)
{
    // Returns the stored name unchanged, whether or not the enumeration knows it.
    return value.name;
}

LogMsgSubType logMsgSubTypeAt(int position)
{
    // An out-of-range position, e.g. 269 or -1, gives a value with an empty name. No row has an
    // empty name, so its position() is -1.
    if (position < 0 || position >= LogMsgSubTypeCount)
        return {};
    // Positions count rows, not report numbers, and from 197 on the two differ by two. For
    // example, position 197 is AccessPointEmegancyExitButton with number 199, and positions 261 to
    // 268 have no number.
    return {Entries[size_t(position)].name.toString()};
}

const QStringList& SubTypeNumbers()
{
    // Lines follow Entries order, so the numbers ascend with the gap: the line after
    // "OrionRelayOff=196" is "AccessPointEmegancyExitButton=199".
    static const QStringList lines = [] {
        QStringList l;
        for (const SubTypeEntry& e : Entries)
            if (e.number != NoNumber)
                l.append(e.name.toString() + u'=' + QString::number(e.number));
        return l;
    }();
    return lines;
}

QString subTypeNumber(const QString& name)
{
    // Folds the query to match the folded keys. QHash::value returns an empty QString when nothing
    // matches.
    return numbersByFoldedName().value(name.toCaseFolded());
}

} // namespace acs
