# Precompiled headers: the standard, Qt and GoogleTest headers that most sources include are
# parsed once per group of targets instead of once per source (they are most of a source's
# compile time). Every source still includes what it uses: the source checks (scripts/lint)
# compile each file without these headers, so a missing include is still caught there.
option(RUVA_PRECOMPILE "Precompile the standard, Qt and GoogleTest headers" ON)

set(RUVA_PCH_CORE
    <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <functional>
    <map> <memory> <optional> <set> <string> <string_view> <thread> <vector>
    <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QScopeGuard> <QString>
    <QStringList>)
set(RUVA_PCH_WIDGETS ${RUVA_PCH_CORE}
    <QAction> <QApplication> <QCheckBox> <QClipboard> <QDialog> <QEvent> <QFrame>
    <QGuiApplication> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QPainter>
    <QPlainTextEdit> <QPushButton> <QScreen> <QStyle> <QTimer> <QWidget>)
set(RUVA_PCH_TEST ${RUVA_PCH_CORE} <gtest/gtest.h>)
set(RUVA_PCH_WIDGET_TEST ${RUVA_PCH_WIDGETS} <gtest/gtest.h> <QSignalSpy> <QTest>)

# ruva_precompile(SET first [others…]): the first target builds the precompiled header of the
# list RUVA_PCH_<SET>, the others use that one. A group holds only targets whose compile flags
# agree in everything the headers look at (the QT_NO_CAST_FROM_ASCII of the engine, the Qt
# modules linked); GCC says "not used because" (-Winvalid-pch) when one does not, and then reads
# the headers as usual.
function(ruva_precompile set first)
    if(NOT RUVA_PRECOMPILE)
        return()
    endif()
    target_precompile_headers(${first} PRIVATE ${RUVA_PCH_${set}})
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_precompile_headers(${target} REUSE_FROM ${first})
        endif()
    endforeach()
endfunction()

# The engine, built with QT_NO_CAST_FROM_ASCII.
ruva_precompile(CORE plat_core plat_dbase plat_ini)
# Qt Core without it: the data layer, the store, the command-line tool, the table generator.
ruva_precompile(CORE plat_data sub_store ruva-check bench_generate bench_sqlite ruva-generate
    ruva-bench ruva-bench-transfer)
# The widgets and everything built on them.
ruva_precompile(WIDGETS plat_ui sub_find sub_media sub_text sub_help app_main ruva
    ruva-bench-startup ruva-bench-edit ruva-bench-find ruva-bench-progress ruva-bench-memory)
if(RUVA_BUILD_TESTS)
    ruva_precompile(TEST ruva-test-dbase ruva-test-data ruva-test-store
        ruva-test-ini ruva-test-tools ruva-test-audio)
    ruva_precompile(WIDGET_TEST ruva-test-text ruva-test-app ruva-test-help ruva-test-media
        ruva-test-find)
    # The widget layer's tests link no sound or printing module.
    ruva_precompile(WIDGET_TEST ruva-test-ui)
endif()
