# The Windows package beside its program: what the program looks for there. Shared by the install
# rules and the package check.

# Qt plugins by target and the folder under plugins/ they load from: the platform for a desktop, the
# offscreen one for a task run without a visible desktop, Schannel for the check's TLS probe, and the
# native look where Qt built it. No image format plugin: the icons are PNG, which Qt reads itself.
set(TELVARIX_QT_PLUGINS
  Qt6::QWindowsIntegrationPlugin
  Qt6::QOffscreenIntegrationPlugin
  Qt6::QSchannelBackendPlugin)
set(TELVARIX_QT_OPTIONAL_PLUGINS Qt6::QWindowsVistaStylePlugin)

set(TELVARIX_PACKAGE_REQUIRED
  TelvarixReportSend.exe
  qt.conf
  plugins/platforms/qwindows.dll
  plugins/platforms/qoffscreen.dll
  plugins/tls/qschannelbackend.dll
  translations/qtbase_ru.qm)
