"""The one table of the look counters (scripts/window-look-check.py and
scripts/main-look-check.py): what each window, and each page of the main
window, may show in any of its screenshots (either language, any scale), by
the name the screenshot scripts give it.

- areas: the accent-filled areas: its primary button, its chosen options
  and current items, a running progress bar.
- share: the largest part of the window, in per cent of its pixels, the
  accent may cover (fills, text and borders); about today's figure with a
  little room, so a window flooded with the accent, whole or in part, fails
  however few areas the flood makes.
- saturated, saturated_share (main window pages only): the saturated areas
  outside the chart (each a state: the chosen speaker's icon; a bypassed
  EQ's tag and button in caution amber; a muted channel's toggle and level
  bar in the warning colour), never a decoration; and the saturated colour's
  share of the whole window, the chart and its curves included.
- colours (windows the toolkit draws: the file dialogs): the areas of a
  clear colour other than the accent. The program draws their icons as grey
  outlines; an area of orange, red or blue is a stock picture of the
  toolkit's or the platform's theme (a folder, a floppy, a cross).

A window that rightly needs more (a new state, a new window) raises its
budget here in the same change.
"""
from typing import NamedTuple, Optional


class Budget(NamedTuple):
    areas: int
    share: float
    saturated: Optional[int] = None
    saturated_share: Optional[float] = None
    colours: Optional[int] = None


def ToolkitDialog(areas, share):
    """A window the toolkit draws in the program's colours: no colour but
    the accent."""
    return Budget(areas, share, colours=0)


def Page(areas, share, saturated, saturated_share):
    """A page of the main window: both counters read it."""
    return Budget(areas, share, saturated, saturated_share)


BUDGETS = {
    # effects: the primary button (check boxes that are on are outlined)
    "compressor": Budget(1, 2.0),
    "compressor_on": Budget(1, 2.0),
    "compressors_on": Budget(1, 1.5),
    "cs_auto": Budget(1, 1.5),
    "cs_auto_12out": Budget(1, 1.5),
    "cs_auto_4out": Budget(1, 2.0),
    "custom_eq": Budget(1, 1.0),
    "ktv": Budget(1, 2.0),
    "noise_gate": Budget(1, 3.0),
    "poweroff_delay": Budget(1, 4.0),
    "poweron_delay": Budget(1, 3.5),
    # firmware: the primary button, a running or full progress bar
    "a2b_before": Budget(1, 2.5),
    "a2b_during": Budget(1, 1.5),
    "a2b_failure": Budget(0, 1.0),
    "a2b_no_lock": Budget(0, 1.0),
    "a2b_success": Budget(2, 3.5),
    "force_before": Budget(1, 2.0),
    "force_during": Budget(1, 1.5),
    "force_failure": Budget(1, 2.0),
    "force_in_loader": Budget(1, 2.0),
    "force_success": Budget(3, 4.5),
    "update_before": Budget(1, 2.5),
    # their file dialogs, offscreen and under openbox (as the scene files')
    "update_file_dialog": ToolkitDialog(0, 1.0),
    "update_file_dialog_openbox": ToolkitDialog(0, 1.0),
    "package_file_dialog": ToolkitDialog(0, 1.0),
    "package_file_dialog_openbox": ToolkitDialog(0, 1.0),
    "a2b_file_dialog": ToolkitDialog(0, 1.0),
    "a2b_file_dialog_openbox": ToolkitDialog(0, 1.0),
    "update_during": Budget(1, 1.5),
    "update_failure": Budget(1, 2.5),
    "update_no_lock": Budget(1, 2.5),
    "update_package_refused": Budget(1, 2.5),
    "update_tool_no_space": Budget(1, 2.5),
    "update_no_files": Budget(1, 2.5),
    "update_success": Budget(2, 4.0),
    # measurement: the primary button, the calibration's progress bar
    "auto_cal": Budget(2, 2.0),
    "auto_eq": Budget(1, 1.5),
    "filter_import": Budget(1, 1.5),
    # mixer: the picked block
    "mixer_1280x1024_aux": Budget(0, 2.0),
    "mixer_1280x1024_aux_scrolled": Budget(0, 2.0),
    "mixer_1280x1024_bt": Budget(0, 1.5),
    "mixer_1280x1024_bt_scrolled": Budget(0, 1.5),
    "mixer_1280x1024_opt": Budget(0, 1.5),
    "mixer_1280x1024_opt_scrolled": Budget(0, 1.5),
    "mixer_1280x1024_scp": Budget(0, 1.5),
    "mixer_1280x1024_scp_scrolled": Budget(0, 1.5),
    "mixer_1280x1024_udp": Budget(0, 1.5),
    "mixer_1280x1024_udp_scrolled": Budget(0, 1.5),
    "mixer_34x32": Budget(1, 1.5),
    "mixer_34x32_scrolled": Budget(1, 1.5),
    "mixer_a2b_extra": Budget(1, 1.5),
    "mixer_hi": Budget(0, 1.5),
    "mixer_name_area_2ch": Budget(0, 1.5),
    "mixer_opt": Budget(0, 1.5),
    # prompts: every message box the program shows, by its subject (a notice's
    # or a failure's primary button; a warning's acts are in the warning colour),
    # and the other prompts' primary button; the file-type list is a crop of the
    # toolkit's list whose picked row has accent text and a thin bar, no fill
    "a2b_switch": Budget(0, 0.5),
    "amp_connect_failed": Budget(1, 4.0),
    "amp_dsp_off": Budget(1, 4.0),
    "amp_newer_firmware": Budget(1, 4.0),
    "amp_not_normal": Budget(1, 4.0),
    "amp_other_model": Budget(1, 4.0),
    "amp_password_refused": Budget(1, 4.0),
    "amp_restarting": Budget(1, 4.0),
    "amp_silent": Budget(1, 4.0),
    "amp_unplugged": Budget(1, 4.0),
    "amp_whole_read_failed": Budget(1, 4.0),
    "auto_cal_keep": Budget(1, 4.0),
    "auto_cal_loud": Budget(1, 4.0),
    "auto_cal_nothing_chosen": Budget(1, 4.0),
    "auto_eq_corrupted_error": Budget(1, 4.0),
    "auto_eq_duplicate_mapping": Budget(1, 4.0),
    "auto_eq_file_open_error": Budget(1, 4.0),
    "auto_eq_fit_error": Budget(1, 4.0),
    "auto_eq_format_error": Budget(1, 4.0),
    "auto_eq_no_mapping": Budget(1, 4.0),
    "auto_eq_no_measurement": Budget(1, 4.0),
    "auto_eq_parse_error": Budget(1, 4.0),
    "auto_eq_smooth_error": Budget(1, 4.0),
    "auto_eq_target_invalid": Budget(1, 4.0),
    "auto_eq_unsupported_error": Budget(1, 4.0),
    "autosave_failure": Budget(1, 4.0),
    "checkbox": Budget(1, 3.5),
    "console_danger": Budget(0, 0.5),
    "console_not_connected": Budget(1, 4.0),
    "cs_auto_restore": Budget(0, 0.5),
    "custom_eq_reset": Budget(0, 0.5),
    "custom_eq_restore": Budget(0, 0.5),
    "eq_bypass_question": Budget(1, 4.0),
    "eq_mode_graphic": Budget(1, 4.0),
    "eq_mode_parametric": Budget(1, 4.0),
    "eq_reset": Budget(0, 0.5),
    "eq_restore_question": Budget(1, 4.0),
    # the file dialogs, offscreen and on an X display under openbox: a selected
    # file's name in the accent behind a thin bar, no icon but the program's;
    # the question before saving over a file: its safe choice ringed
    "file_dialog": ToolkitDialog(0, 1.0),
    "file_dialog_openbox": ToolkitDialog(0, 1.0),
    "file_dialog_save": ToolkitDialog(0, 1.0),
    "file_dialog_save_openbox": ToolkitDialog(0, 1.0),
    "file_dialog_replace": ToolkitDialog(0, 1.5),
    "file_dialog_replace_openbox": ToolkitDialog(0, 1.5),
    "file_types": ToolkitDialog(0, 1.5),
    "file_types_openbox": ToolkitDialog(0, 1.5),
    "filter_setting_channel_error": Budget(1, 4.0),
    "filter_setting_corrupted_error": Budget(1, 4.0),
    "filter_setting_file_open_error": Budget(1, 4.0),
    "filter_setting_format_error": Budget(1, 4.0),
    "filter_setting_no_band_slot": Budget(1, 4.0),
    "filter_setting_no_filter": Budget(1, 4.0),
    "filter_setting_unsupported_error": Budget(1, 4.0),
    "force_prepare_error": Budget(1, 4.0),
    "force_tool_unavailable": Budget(1, 4.0),
    "linksel": Budget(1, 3.0),
    "linksel_one": Budget(1, 2.5),
    "loading": Budget(0, 1.0),
    "login_cache_save_failed": Budget(1, 4.0),
    "login_change_cache_save_failed": Budget(1, 4.0),
    "login_change_device_busy": Budget(1, 4.0),
    "login_change_device_handshake_required": Budget(1, 4.0),
    "login_change_device_hash_mismatch": Budget(1, 4.0),
    "login_change_device_no_password": Budget(1, 4.0),
    "login_change_device_operation_failed": Budget(1, 4.0),
    "login_change_device_storage_error": Budget(1, 4.0),
    "login_change_device_unsupported": Budget(1, 4.0),
    "login_change_here": Budget(1, 4.5),  # its primary button named "Change password"
    "login_change_old_password_missing": Budget(1, 4.0),
    "login_change_password_empty": Budget(1, 4.0),
    "login_change_password_mismatch": Budget(1, 4.0),
    "login_change_unit": Budget(1, 4.5),  # its primary button named "Change password"
    "login_device_auth_failure": Budget(1, 4.0),
    "login_device_connect_fail": Budget(1, 4.0),
    "login_device_status_unnormal": Budget(1, 4.0),
    "login_device_timeout": Budget(1, 4.0),
    "login_no_password": Budget(1, 4.0),
    "login_old_password_missing": Budget(1, 4.0),
    "login_password_empty": Budget(1, 4.0),
    "login_password_invalid": Budget(1, 4.0),
    "login_username_empty": Budget(1, 4.0),
    "mixer_reset": Budget(0, 0.5),
    "mixer_reset_a2b": Budget(0, 0.5),
    "msg": Budget(0, 0.5),
    "msg3": Budget(0, 0.5),
    "name": Budget(1, 5.5),
    "name_refused": Budget(1, 5.5),
    "not_linkable": Budget(1, 4.0),
    "output_lock": Budget(1, 4.0),
    "output_unlock": Budget(1, 4.0),
    "program_running": Budget(1, 4.0),
    "scene_file_hard_links": Budget(1, 4.0),
    "scene_file_not_created": Budget(1, 4.0),
    "scene_file_not_regular": Budget(1, 4.0),
    "scene_file_other_model": Budget(1, 4.0),
    "scene_file_read_only": Budget(1, 4.0),
    "scene_file_saved": Budget(1, 4.0),
    "scene_file_unreadable": Budget(1, 4.0),
    "scene_load": Budget(0, 0.5),
    "scene_load_unnamed": Budget(0, 0.5),
    "scene_name_used": Budget(1, 4.0),
    "scene_not_deleted": Budget(1, 4.0),
    "scene_not_loaded": Budget(1, 4.0),
    "scene_not_saved": Budget(1, 4.0),
    "scene_overwrite": Budget(0, 0.5),
    "scene_saved": Budget(1, 4.0),
    "settings_notice": Budget(1, 4.0),
    "states": Budget(1, 4.5),
    "warning": Budget(0, 0.5),
    "warning_password": Budget(0, 0.5),
    "warning_password_here": Budget(0, 0.5),
    "web_failure": Budget(1, 4.0),
    "whole_file_hard_links": Budget(1, 4.0),
    "whole_file_not_created": Budget(1, 4.0),
    "whole_file_not_regular": Budget(1, 4.0),
    "whole_file_other_model": Budget(1, 4.0),
    "whole_file_read_only": Budget(1, 4.0),
    "whole_file_saved": Budget(1, 4.0),
    "whole_file_unreadable": Budget(1, 4.0),
    # service windows: the primary button, a picked option
    "console": Budget(1, 1.0),
    "console_end": Budget(1, 1.0),
    "login": Budget(1, 3.5),
    "login_change": Budget(1, 4.5),
    "login_managed": Budget(1, 3.5),
    "login_remember": Budget(1, 3.5),
    "memory": Budget(1, 4.5),
    # small windows: the primary button, the current scene's tag
    "about": Budget(1, 3.0),
    "model_select": Budget(1, 8.0),
    "noise_threshold": Budget(1, 3.0),
    "preference": Budget(1, 3.0),
    "scene": Budget(2, 3.5),
    "scene_load_empty": Budget(0, 1.0),
    # controls and the main page's edit pictures: the selected speaker (the
    # controls' own pictures use no accent)
    "edit_after_edits": Budget(0, 0.5),
    "edit_after_read": Budget(0, 0.5),
    "edit_bridged_pair": Budget(0, 0.5),
    "edit_delay_slider": Budget(1, 1.0),
    "edit_delay_slider_hidden": Budget(1, 1.0),
    "edit_eq_bypassed": Budget(0, 0.5),
    "edit_linked_pair": Budget(0, 0.5),
    "edit_phase_curve": Budget(0, 0.5),
    "edit_speakers": Budget(1, 1.0),
    "edit_speakers_cm": Budget(1, 1.0),
    "eq_bypass": Budget(0, 0.5),
    "eq_chart": Budget(0, 0.5),
    "eq_chart_zoom": Budget(0, 0.5),
    "html_buttons": Budget(0, 0.5),
    "pie_chart": Budget(0, 0.5),
    "progress_ring": Budget(0, 0.5),
    "response_chart": Budget(0, 0.5),
    # main window pages: accent areas and share, then the saturated areas outside
    # the chart (the chosen speaker, a mute, a bypass) and the saturated share
    "autosave": Page(1, 1.0, 1, 1.0),
    "chart": Page(1, 1.0, 3, 1.5),
    "chart_bypass": Page(1, 1.0, 5, 2.0),
    "main": Page(1, 1.0, 1, 1.0),
    "main_1024x768": Page(0, 1.0, 0, 1.0),
    "main_debug": Page(0, 1.0, 0, 1.0),
    "menu_btn_advance": Page(1, 1.0, 1, 1.0),
    "menu_ch_synchronize_1": Page(1, 1.0, 1, 1.0),
    "menu_delay_link_1": Page(1, 1.0, 1, 1.0),
    "menu_option": Page(1, 1.0, 1, 1.0),
    "menu_output_ch1": Page(1, 1.0, 0, 1.0),
    "menu_output_ch5": Page(1, 1.0, 0, 1.0),
    "menu_output_ch6": Page(1, 1.0, 0, 1.0),
    "menu_scene": Page(1, 1.0, 1, 1.0),
    "menu_source": Page(1, 1.0, 1, 1.0),
    "state_bypassed": Page(1, 1.0, 5, 2.0),
    "state_playing": Page(1, 1.0, 3, 1.5),
    "state_types0": Page(1, 1.0, 5, 1.5),
    "state_types1": Page(1, 1.0, 5, 1.5),
    "state_types2": Page(1, 1.0, 5, 1.5),
}
