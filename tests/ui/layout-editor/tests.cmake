# The layout editor's preview. The render tests need native windows, which only the X11 platform gives; the
# rest runs offscreen like every other widget test.
vrx_add_test_area(ui/layout-editor WITH_DISPLAY TIMEOUT 300 LIBRARIES vrx-layout-editor vrx-log-capture vrx-test-fixtures)
set_tests_properties(ui/layout-editor/tst_VerticalRenderWidget PROPERTIES ENVIRONMENT_MODIFICATION
	QT_QPA_PLATFORM=set:xcb)
