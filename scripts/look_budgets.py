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

A window that rightly needs more (a new state, a new window) raises its
budget here in the same change.
"""
from typing import NamedTuple, Optional


class Budget(NamedTuple):
    areas: int
    share: float
    saturated: Optional[int] = None
    saturated_share: Optional[float] = None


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
    "update_during": Budget(1, 1.5),
    "update_failure": Budget(1, 2.5),
    "update_no_lock": Budget(1, 2.5),
    "update_package_refused": Budget(1, 2.5),
    "update_tool_no_space": Budget(1, 2.5),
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
    # prompts: the primary button (a warning's acts are in the warning colour); the
    # file-type list is a crop of the toolkit's list whose picked row has accent text
    # and a thin bar, no fill
    "a2b_switch": Budget(0, 0.5),
    "checkbox": Budget(1, 3.5),
    "file_dialog": Budget(0, 1.0),
    "file_types": Budget(0, 1.5),
    "linksel": Budget(1, 3.0),
    "linksel_one": Budget(1, 2.5),
    "loading": Budget(0, 1.0),
    "msg": Budget(0, 0.5),
    "msg3": Budget(0, 0.5),
    "name": Budget(1, 5.5),
    "scene_not_saved": Budget(1, 4.0),
    "settings_notice": Budget(1, 4.0),
    "states": Budget(2, 4.5),
    "warning": Budget(0, 0.5),
    "warning_password": Budget(0, 0.5),
    "web_failure": Budget(1, 4.0),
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
