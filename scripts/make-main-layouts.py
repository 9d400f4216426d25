#!/usr/bin/env python3
"""Writes the main window's layouts into skin/xml/ (standard library only).

The main page repeats the same block for every EQ band and output channel,
so its layouts are generated here instead of written by hand: XML_MAIN
(xml/main.xml), the four channel-strip layouts and the main-window menus.
Colours, fonts and spacing follow skin/README.md. Run from anywhere:
python3 scripts/make-main-layouts.py
"""
import os

XML = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin", "xml")

BANDS = 31
OUTPUTS = 8

BG = "#FF16191D"
PANEL = "#FF1F2328"
FIELD = "#FF101316"
HAIR = "#FF2C3137"
BORDER = "#FF3A4149"
TEXT = "#FFE6E9ED"
CAPTION = "#FF8E979F"
DISABLED = "#FF59616A"
ACCENT = "#FF38B2A3"
ACCENT_HOT = "#FF4CC6B7"
ACCENT_PRESSED = "#FF2B8F83"
ON_ACCENT = "#FF0C1716"
WARNING = "#FFE5534B"
CAUTION = "#FFE0A43A"
# A check box's room for its focus ring: a 3 px gap and the 1 px line.
RING_ROOM = 4
CAUTION_HOT = "#FFEBB75C"
CAUTION_PRESSED = "#FFC68C2A"
BUTTON = "#FF2A3036"
BUTTON_HOT = "#FF343B42"
BUTTON_PRESSED = "#FF22272C"
CHIP = "#FF262B31"
# Level bars and other value fills: neutral, so the curve stays the loudest
# thing on the page.
LEVEL = "#FF6E7883"
# Chosen options that are not the current selection (routed inputs, link,
# phase): accent text on a lifted fill, not a solid accent block.
CHOSEN = "#FF323A42"

# One colour per output channel, the same as its curve on the chart (and on
# the calibration chart): any two told apart at a glance, also with a red,
# green or blue colour deficiency (CIEDE2000 difference of at least 12 in
# each), none near the accent or the warning colour, each readable as text
# on a button (4.8:1 or more). tests/scripts/channel_colours_test.py checks it.
CHANNEL_COLORS = ["#FF9BCBFD", "#FFE78113", "#FFD3E4AB", "#FFFCB2C7",
                  "#FF8F90FC", "#FFE3E446", "#FFBB8CB8", "#FFACA871"]

FONTS = """  <Font id="0" name="Velmox Inter" size="13"/>
  <Font id="1" name="Velmox Inter" size="11"/>
  <Font id="2" name="Velmox Inter" size="15" bold="true"/>
  <Font id="3" name="Velmox Inter" size="13" bold="true"/>
  <Font id="4" name="Velmox Inter Tabular" size="12"/>
  <Font id="5" name="Velmox Inter Tabular" size="11"/>
  <Font id="6" name="Velmox Inter Tabular" size="10"/>
"""
# The main window keeps to three type sizes (11, 13 and 15 px) where it can:
# its values (font 4) are body size. The band grid's cells are the exception
# (VALUE_GRID), where five digits must fit a narrow column.
MAIN_FONTS = FONTS.replace('<Font id="4" name="Velmox Inter Tabular" size="12"/>',
                           '<Font id="4" name="Velmox Inter Tabular" size="13"/>')
# Values (edits, lists of numbers, the chart's labels) use "Velmox Inter Tabular",
# Inter with fixed-width digits, so columns line up and nothing jumps while a
# value changes: font 4 at the body size, VALUE_SMALL at the caption size,
# VALUE_GRID in the band grid, where five tabular digits ("20000", 33 px at
# 10 px) and the longest Q ("28.852", 35 px) must fit a 36 px column.
VALUE_SMALL = 5
VALUE_GRID = 6


def attrs(**kw):
    out = []
    for key, value in kw.items():
        if value is None:
            continue
        key = key.rstrip("_")
        if isinstance(value, bool):
            value = "true" if value else "false"
        out.append('%s="%s"' % (key, value))
    return " ".join(out)


def button(name, text, width=None, height=26, font=0, visible=None, tooltip=None, userdata=None,
           primary=False):
    colours = dict(textcolor=ON_ACCENT, bkcolor=ACCENT, hotbkcolor=ACCENT_HOT,
                   pushedbkcolor=ACCENT_PRESSED) if primary else dict(
        textcolor=TEXT, bkcolor="#FF2A3036", hotbkcolor="#FF343B42", pushedbkcolor="#FF22272C",
        bordercolor=BORDER, bordersize=1)
    return "<Button %s/>" % attrs(name=name, text=text, width=width, height=height, font=font,
                                   visible=visible, tooltip=tooltip, userdata=userdata,
                                   disabledtextcolor=DISABLED, disabledbkcolor=PANEL,
                                   focusbordercolor=ACCENT, align="center", valign="vcenter",
                                   endellipsis="true", **colours)


def sbutton(name, text, width=None, height=26, font=0, visible=None, userdata=None, selected_bk=ACCENT,
            selected_text=ON_ACCENT, tooltip=None, textcolor=TEXT):
    return "<SButton %s/>" % attrs(name=name, text=text, width=width, height=height, font=font,
                                    visible=visible, userdata=userdata, tooltip=tooltip,
                                    textcolor=textcolor, disabledtextcolor=DISABLED,
                                    bkcolor="#FF2A3036", hotbkcolor="#FF343B42",
                                    pushedbkcolor="#FF22272C", bordercolor=BORDER, bordersize=1,
                                    selectedbkcolor=selected_bk, selectedtextcolor=selected_text,
                                    selectedhottextcolor=selected_text, focusbordercolor=ACCENT,
                                    align="center", valign="vcenter")


def toggle(name, text, width, height=22, userdata=None, selected_bk=ACCENT, tooltip=None,
           visible=None, font=1, selected_text=ON_ACCENT):
    """A small option drawn as a square toggle (mute, solo, phase)."""
    return "<Option %s/>" % attrs(name=name, text=text, width=width, height=height, font=font,
                                   userdata=userdata, tooltip=tooltip, visible=visible,
                                   textcolor=CAPTION, hottextcolor=TEXT, selectedtextcolor=selected_text,
                                   disabledtextcolor=DISABLED, bkcolor="#FF2A3036",
                                   hotbkcolor="#FF343B42", selectedbkcolor=selected_bk,
                                   bordercolor=BORDER, bordersize=1, align="center",
                                   valign="vcenter")


def check(name, text, width=None, height=22, userdata=None, visible=None, tooltip=None,
          selected=None, ring_room=True):
    """A check box and its label. The box sits RING_ROOM in from the
    control's left edge, room for the focus ring around the box and the
    label, and halfway down; a box in a cell too small for that
    (ring_room=False) keeps the cell's edge."""
    room = RING_ROOM if ring_room else 0
    top = (height - 16) // 2
    box = "dest='%d,%d,%d,%d'" % (room, top, room + 16, top + 16)
    return "<Option %s/>" % attrs(name=name, text=text,
                                   width=width + room if width else width, height=height,
                                   font=1, userdata=userdata, visible=visible, tooltip=tooltip,
                                   selected=selected, textcolor=CAPTION, hottextcolor=TEXT,
                                   selectedtextcolor=TEXT, disabledtextcolor=DISABLED,
                                   focusbordercolor=ACCENT, textpadding="%d,0,0,0" % (20 + room),
                                   align="left", valign="vcenter",
                                   normalimage="file='check_off.png' %s" % box,
                                   hotimage="file='check_hot.png' %s" % box,
                                   selectedimage="file='check_on.png' %s" % box,
                                   disabledimage="file='check_disabled.png' %s" % box)


def edit(name, width=None, height=22, font=4, userdata=None, visible=None, align="right",
         text=None, readonly=None, maxchar=None, tooltip=None, textpadding="4,0,4,0"):
    return "<Edit %s/>" % attrs(name=name, text=text, width=width, height=height, font=font,
                                 userdata=userdata, visible=visible, readonly=readonly,
                                 maxchar=maxchar, tooltip=tooltip, textcolor=TEXT,
                                 disabledtextcolor=DISABLED, bkcolor=FIELD, nativebkcolor=FIELD,
                                 bordercolor=BORDER, focusbordercolor=ACCENT, bordersize=1,
                                 textpadding=textpadding, align=align, valign="vcenter")


def label(text, width=None, height=22, font=1, color=CAPTION, name=None, align="left",
          visible=None, padding=None, userdata=None, textpadding=None, autowidth=None):
    return "<Label %s/>" % attrs(name=name, text=text, width=width, height=height, font=font,
                                  textcolor=color, align=align, valign="vcenter", visible=visible,
                                  padding=padding, userdata=userdata, textpadding=textpadding,
                                  autocalcwidth=autowidth, endellipsis="true")


def combo(name, items, width=None, height=22, visible=None, tooltip=None):
    head = "<Combo %s>" % attrs(name=name, width=width, height=height, visible=visible,
                                 tooltip=tooltip, font=4, textcolor=TEXT,
                                 disabledtextcolor=DISABLED, bkcolor=FIELD, bordercolor=BORDER,
                                 hotbordercolor=CAPTION, focusbordercolor=ACCENT, bordersize=1,
                                 textpadding="6,0,18,0", itemfont=4, itemtextcolor=TEXT,
                                 itembkcolor=PANEL, itemhotbkcolor="#FF262B31",
                                 itemselectedtextcolor=ACCENT, itemselectedbkcolor=PANEL,
                                 itemtextpadding="8,0,8,0", itemheight=24,
                                 normalimage="file='combo_arrow.png' dest='%s'" % "ARROW")
    # An item is its text, or (text, shown) for an item the list keeps hidden.
    body = "".join(
        '<ListLabelElement %s/>' % attrs(text=t, height=24)
        if isinstance(t, str) else
        '<ListLabelElement %s/>' % attrs(text=t[0], height=24, visible=t[1])
        for t in items)
    return head + body + "</Combo>"


def slider(name, width=None, height=22, hor=True, min_=0, max_=100, value=0, userdata=None,
           visible=None, color=ACCENT, step=None):
    return "<Slider %s/>" % attrs(name=name, width=width, height=height, hor=hor, min=min_,
                                   max=max_, value=value, userdata=userdata, visible=visible,
                                   step=step, bkcolor="#FF2A3036", forecolor=color,
                                   thumbcolor=TEXT, thumbsize="10,14" if hor else "14,10",
                                   sendmove="true")


def fix_arrows(text):
    """Combos place the arrow at their right edge: the image's dest needs the width."""
    out = []
    for line in text.split("\n"):
        while "dest='ARROW'" in line:
            start = line.rfind("<Combo", 0, line.find("dest='ARROW'"))
            seg = line[start:]
            head = seg.split(">")[0]
            width = None
            if ' width="' in head:
                width = int(head.split(' width="')[1].split('"')[0])
            h = int(head.split(' height="')[1].split('"')[0]) if ' height="' in head else 22
            w = width if width else 120
            top = (h - 12) // 2
            line = line.replace("dest='ARROW'", "dest='%d,%d,%d,%d'" % (w - 16, top, w - 4, top + 12),
                                1)
        out.append(line)
    return "\n".join(out)


def hbox(children, height=None, width=None, inset=None, childpadding=None, bkcolor=None,
         name=None, visible=None, padding=None, bordercolor=None, bordersize=None):
    return "<HorizontalLayout %s>%s</HorizontalLayout>" % (
        attrs(name=name, width=width, height=height, inset=inset, childpadding=childpadding,
              bkcolor=bkcolor, visible=visible, padding=padding, bordercolor=bordercolor,
              bordersize=bordersize), "".join(children))


def vbox(children, height=None, width=None, inset=None, childpadding=None, bkcolor=None,
         name=None, visible=None, padding=None, bordercolor=None, bordersize=None,
         minheight=None):
    return "<VerticalLayout %s>%s</VerticalLayout>" % (
        attrs(name=name, width=width, height=height, minheight=minheight, inset=inset,
              childpadding=childpadding,
              bkcolor=bkcolor, visible=visible, padding=padding, bordercolor=bordercolor,
              bordersize=bordersize), "".join(children))


def spacer(width=None, height=None):
    return "<Control %s/>" % attrs(width=width, height=height)


def vline(height=24):
    return '<Control width="1" height="%d" bkcolor="%s" padding="4,0,4,0"/>' % (height, HAIR)


def indent(xml):
    """One element per line, indented by depth (readable diffs)."""
    out, depth, i = [], 0, 0
    while i < len(xml):
        j = xml.index(">", i) + 1
        tag = xml[i:j]
        if tag.startswith("</"):
            depth -= 1
            out.append("  " * depth + tag)
        elif tag.endswith("/>") or tag.startswith("<?") or tag.startswith("<!--"):
            out.append("  " * depth + tag)
        else:
            out.append("  " * depth + tag)
            depth += 1
        i = j
    return "\n".join(out) + "\n"


def write(name, comment, body):
    text = '<?xml version="1.0" encoding="UTF-8"?>\n<!-- %s -->\n' % comment + indent(body)
    text = fix_arrows(text)
    path = os.path.join(XML, name)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


# ---------------------------------------------------------------------------
# Main window


def title_bar():
    return hbox([
        label("", name="app_title", font=2, color=TEXT, height=36, textpadding="16,0,8,0",
              width=260),
        label("", name="soft_version", height=36, width=140),
        label("", name="inner_fw_version", height=36, width=160, visible=False),
        autosave_slots(),
        "<Button %s/>" % attrs(name="minbtn", width=36, height=36, tooltip="${minimize}",
                               text="\u2013", font=2, textcolor=CAPTION, hottextcolor=TEXT,
                               hotbkcolor="#FF343B42", pushedbkcolor="#FF22272C"),
        "<Button %s/>" % attrs(name="closebtn", width=36, height=36, tooltip="${close}",
                               normalimage="file='close_normal.png' dest='0,0,36,36'",
                               hotimage="file='close_hot.png' dest='0,0,36,36'",
                               pushedimage="file='close_pushed.png' dest='0,0,36,36'"),
    ], height=36, bkcolor=PANEL)


def autosave_slots():
    """The ten autosave slots: small buttons, each shown once it holds a save
    (its time); a click loads that save. The toolbar has no room for ten, the
    title bar has."""
    # Quiet chips: caption text on a fill one step above the title bar, no border.
    slots = ["<Button %s/>" % attrs(name="autoSave%d" % i, text="--:--", width=44, height=20,
                                     visible=False, userdata=str(i), tooltip="${auto_save}",
                                     font=1, textcolor=CAPTION, hottextcolor=TEXT, bkcolor=CHIP,
                                     hotbkcolor=BUTTON_HOT, pushedbkcolor=BUTTON_PRESSED,
                                     focusbordercolor=ACCENT, bordersize=1, align="center",
                                     valign="vcenter")
             for i in range(10)]
    return hbox(slots, height=36, inset="8,8,8,8", childpadding=4)


def toolbar():
    # Sized for the widest mode: with "debug.ini" the two console buttons
    # join the row, and every control still fits the 1230 px window (the
    # spacer takes what is left, 17 px then). The scene button names itself.
    return hbox([
        label("${device}", width=52, height=24),
        combo("btn_devices", [], width=196, height=24, tooltip="${device_tip}"),
        edit("edit_device_name", width=196, height=24, visible=False, align="left", maxchar=31,
             font=0),
        sbutton("btnConnect", "${btn_disconnected}", width=112, height=24, font=3,
                textcolor=WARNING, selected_bk=BUTTON, selected_text=ACCENT),
        button("modelbtn", "${model}", width=96, height=24, visible=False),
        vline(24),
        button("btn_scene", "${scenes}", width=88, height=24, tooltip="${scene_tip}"),
        check("enableAutoSave", "${auto_save}", height=24, width=100),
    ] + [
        spacer(),
        button("btn_debug", "${debug}", width=64, height=24, visible=False),
        button("btn_mcu_cmd_debug", "${mcu_debug}", width=88, height=24, visible=False),
        # Signed in reads calmly, as a connected unit does: the user's name in
        # the accent on the button grey, not an accent fill.
        sbutton("login_status_btn", "${auth_not_logged}", width=112, height=24,
                tooltip="${auth_info}", selected_bk=BUTTON, selected_text=ACCENT),
        button("btn_source", "${input_source}", width=88, height=24),
        button("btn_advance", "${advance}", width=88, height=24),
        button("btn_option", "${option}", width=88, height=24),
    ], height=40, inset="16,8,16,8", childpadding=8, bkcolor=PANEL)


def bypass_button():
    """The current channel's EQ bypass. The program selects it while the EQ
    plays, so the selected look is the calm one and the amber fill says
    "bypassed"; it starts selected, calm until a channel says otherwise."""
    return "<SButton %s/>" % attrs(name="btn_bypass", text="${bypass}", width=96, height=24, font=0,
                                    selected=True, textcolor=ON_ACCENT, hottextcolor=ON_ACCENT,
                                    disabledtextcolor=DISABLED, bkcolor=CAUTION,
                                    hotbkcolor=CAUTION_HOT, pushedbkcolor=CAUTION_PRESSED,
                                    bordercolor=BORDER, bordersize=1, selectedbkcolor=BUTTON,
                                    selectedtextcolor=TEXT, selectedhottextcolor=TEXT,
                                    focusbordercolor=ACCENT, align="center", valign="vcenter")


def chart_panel():
    # The current channel's name is the chart's title: the channel and its
    # output type take the room the header's controls leave, enough for the
    # longest name whole beside the bypass tag, in either language at any
    # scale (a caption before it would cut the name).
    header = hbox([
        bypass_tag(),
        label("CH1", name="label_channel_name", font=3, color=ACCENT, height=24),
        check("phaseCurveBtn", "${phase_curve}", width=110, height=24),
        label("${band_type}", width=70, height=24, align="right"),
        # Item index = band type: 0 peaking, 1 all-pass, 2 low shelf, 3 high shelf.
        combo("comb_eq_type", ["${eq_peak}", "${eq_all_pass}", "${eq_low_shelf}",
                               "${eq_high_shelf}"], width=120, height=24),
        bypass_button(),
        button("btn_reset_eq", "${reset_eq}", width=96, height=24),
        button("btn_arg_eq", "${arg_eq}", width=96, height=24, visible=False),
        button("btn_auto_eq_spl", "${auto_eq}", width=96, height=24, visible=False),
    ], height=28, childpadding=8, inset="12,2,8,2")
    chart = ('<Curve name="equalizer" bkcolor="%s" textcolor="%s" gridcolor="#FF2A2F36" '
             'zerolinecolor="#FF59616D" curvefillcolor="#2238B2A3" curvecolor="%s" font="1" '
             'bypassfont="1"/>' %
             (FIELD, CAPTION, " ".join(CHANNEL_COLORS)))
    chart = chart_look(chart)
    return vbox([header, hbox([chart_axes(chart)], inset="8,0,8,0"), speaker_strip()],
                bkcolor=PANEL)


def chart_look(chart):
    """The chart's labels in the tabular face, the selected band in the accent,
    the other channels' curves well below the current one and muted ones faint."""
    chart = chart.replace(' curvefillcolor="#2238B2A3"', '')  # the fill takes the curve's colour
    return chart.replace(' font="1" ', ' font="%d" selecttextcolor="%s" othercurvealpha="100" '
                                        'faintcurvealpha="44" ' % (VALUE_SMALL, ACCENT))


def chart_axes(chart):
    """The labelled axes around the chart: dB to the left, Hz below, each label
    on its grid line (0 dB in the text colour); while the phase curve shows,
    its degree scale to the right, in a wider right inset."""
    return ('<CurveAxes %s>' % attrs(inset="36,0,14,18", phaseinset=44, font=VALUE_SMALL,
                                     textcolor=CAPTION, zerotextcolor=TEXT) + chart + '</CurveAxes>')


def bypass_tag():
    """The amber tag the chart's header shows while the current channel's EQ is
    bypassed (the window shows and hides it)."""
    return label("${eq_bypass_tag}", name="eq_bypass_tag", font=1, color=ON_ACCENT, width=60,
                 height=20, align="center", visible=False, padding="0,2,4,2").replace(
        "<Label ", '<Label bkcolor="%s" ' % CAUTION, 1)


# Speaker group of each output type 1..32 in this build (no VORNA or height
# types): the picture prefix of its button.
SPEAKER_PREFIXES = ["speaker_no_pic", "speaker_left_hi", "speaker_left_all", "speaker_right_hi",
                    "speaker_right_all", "speaker_center_hi", "speaker_center_all", "speaker_sub"]
SPEAKER_GROUP = [None, 1, 2, 2, 2, 2, 2, 3, 4, 4, 4, 4, 4, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 7, 7,
                 0, 0, 0, 0, 0, 0, 0, 0]


def speaker_button(n):
    """speaker_%d: the picture of output type n; a click picks the channels of that type."""
    prefix = SPEAKER_PREFIXES[SPEAKER_GROUP[n]]
    image = "file='%s%%s.png' dest='0,0,24,24'" % prefix
    return "<SButton %s/>" % attrs(name="speaker_%d" % n, text="", width=24, height=24,
                                    userdata=str(n), tooltip="${speaker_tip}", visible=False,
                                    normalimage=image % "", hotimage=image % "_focus",
                                    focusedimage=image % "_focus",
                                    selectedimage=image % "_selected",
                                    selectedhotimage=image % "_selected")


def speaker_strip():
    """The speakers in use, each with its delay, in output-type order; the arrow
    buttons step the current channel's speaker. Positions, pictures and fields start hidden
    (the controller shows those of the types in use)."""
    # A delay takes the strip's smaller value face, so six characters
    # ("15.000") fit its 48 px.
    speakers = [hbox([speaker_button(n), edit("spk_delay_%d" % n, width=48, height=24,
                                               userdata=str(n), tooltip="${speaker_delay_tip}",
                                               visible=False, font=VALUE_SMALL,
                                               textpadding="3,0,3,0")],
                     name="spk_con_%d" % n, width=76, height=24, childpadding=4, visible=False)
                for n in range(1, 33)]
    # The speaker delays are bare numbers: the unit beside the caption follows
    # the delay unit the user picked (the program writes it).
    return hbox([label("${speakers}", width=64, height=24),
                 label("ms", name="spk_delay_unit", width=24, height=24)] + speakers + [
        spacer(),
        button("btn_delay_down", "\u2212", width=28, height=24, tooltip="${speaker_delay_down}"),
        button("btn_delay_up", "+", width=28, height=24, tooltip="${speaker_delay_up}"),
    ], height=28, childpadding=6, inset="12,0,8,4")


# The current channel's panel (pixels at 100 %): five rows of 24 px, 4 px
# apart and 8 px between its groups, in an 8 px inset above and below.
CHANNEL_PANEL_HEIGHT = 8 + 5 * 24 + 4 * 4 + 3 * 4 + 8


def channel_panel():
    """The current channel: its name, level, crossover (frequency, slope, type) and delay unit."""
    slopes = ["${off}", "6 dB", "12 dB", "18 dB", "24 dB", "30 dB", "36 dB", "42 dB", "48 dB"]
    # The item index is the filter type: 1 Butterworth, 2 Linkwitz-Riley,
    # 3 Bessel; type 0 is no choice of the user.
    types = [("", False), "Butterworth", "Linkwitz-Riley", "Bessel"]

    def crossover(caption, prefix):
        # 56 + 72 + 64 + 112 and the gaps must fit the panel's inner width, or
        # the layout squeezes the frequency edit until "20000Hz" is cut.
        return hbox([label(caption, width=56, height=24),
                     edit(prefix + "_freq", width=72, height=24),
                     combo(prefix + "_slop", slopes, width=64, height=24),
                     combo(prefix + "_type", types, width=112, height=24)], height=24,
                    childpadding=4)

    # The rows are 4 px apart and 8 px between the groups (the channel, its
    # level, its crossover, the delay unit) at the design size. The height a
    # window has beyond the design (a 1024 x 768 screen) goes between the
    # groups, each gap taking an even share (the spacers), so the rows spread
    # over the panel instead of leaving one blank band under them; the two
    # rows of the crossover stay together.
    rows = [
        hbox([label("${current_channel}", width=100, height=24),
              label("CH1", name="current_channel_name", font=3, color=TEXT, height=24), spacer(),
              toggle("ch_mute", "M", 24, 24, selected_bk=WARNING, tooltip="${mute}"),
              toggle("ch_phase", "\u00d8", 24, 24, selected_bk=CHOSEN, selected_text=ACCENT,
                     tooltip="${phase}")],
             height=24, childpadding=8),
        spacer(),
        hbox([label("${level}", width=56, height=24),
              slider("slider_ch_volume", min_=-600, max_=0, value=0, height=24, color=LEVEL),
              edit("edit_ch_volume", width=56, height=24)], height=24, childpadding=4),
        spacer(),
        crossover("${high_pass}", "hp"),
        crossover("${low_pass}", "lp"),
        spacer(),
        hbox([label("${delay_unit}", width=132, height=24),
              combo("comb_ch_unit", ["ms", "cm", "inch"], width=120, height=24)], height=24, childpadding=4),
    ]
    return vbox(rows, name="current_channel_panel", minheight=CHANNEL_PANEL_HEIGHT,
                inset="12,8,12,8", childpadding=4, bkcolor=PANEL)


def band_strip():
    """The band grid: a caption column, then one column per band (number, gain,
    frequency, Q) with hairline dividers. Cells have no border of their own;
    the focused cell shows the accent border."""
    captions = vbox([
        label("${band}", height=20),
        label("${gain}", height=20),
        label("${freq}", height=20),
        label("Q", height=20),
    ], width=44)

    def cell(name, b):
        return "<Edit %s/>" % attrs(name=name, height=20, font=VALUE_GRID, userdata=str(b),
                                     textcolor=TEXT, disabledtextcolor=DISABLED, bkcolor=PANEL,
                                     nativebkcolor=FIELD, bordercolor=PANEL,
                                     focusbordercolor=ACCENT, bordersize=1,
                                     textpadding="0,0,0,0", align="center",
                                     valign="vcenter")

    columns = [captions]
    for b in range(BANDS):
        columns.append('<Control width="1" bkcolor="%s"/>' % HAIR)
        columns.append(vbox([
            # The band's number: caption text while the band plays, disabled
            # text while it is off; the selected band takes the accent.
            "<SButton %s/>" % attrs(name="pt_enable_%d" % b, text=str(b + 1), height=20, font=1,
                                     userdata=str(b), tooltip="${band_enable}",
                                     textcolor=DISABLED, hottextcolor=TEXT,
                                     disabledtextcolor=DISABLED, hotbkcolor=BUTTON_HOT,
                                     selectedtextcolor=CAPTION, selectedhottextcolor=TEXT,
                                     focusbordercolor=ACCENT, bordersize=1, align="center",
                                     valign="vcenter"),
            slider("eq_slider_%d" % b, hor=False, min_=-240, max_=240, value=0, userdata=str(b),
                   visible=False, height=40, color=LEVEL),
            cell("eq_gain_%d" % b, b),
            # Five digits ("20000") and the longest Q ("28.852", 35 px at
            # 10 px) must fit the narrow band column: its cells have no text
            # padding, and 31 columns of 36 px and their dividers fill the
            # window's width.
            cell("eq_freq_%d" % b, b),
            cell("eq_q_%d" % b, b),
        ], width=36))
    return hbox(columns, height=80, inset="8,0,8,0", bkcolor=PANEL)


# The master section's height at 100 %: four rows of 24 px and their gaps in
# an 8 px inset, and room to spare between its rows.
MASTER_PANEL_HEIGHT = 140


def master_panel():
    # The pair buttons share the row's width (no fixed width): four fixed
    # widths and the label overran the panel and clipped "7+8".
    pairs = [toggle("bridge_checkbox_%d" % p, "%d+%d" % (2 * p + 1, 2 * p + 2), None, 24,
                    userdata=str(p), tooltip="${bridge}", selected_bk=CHOSEN,
                    selected_text=ACCENT) for p in range(OUTPUTS // 2)]
    # The column's height beyond the two panels' design heights is shared
    # by both, and in this panel goes between its rows, as in the channel's.
    return vbox([
        hbox([label("${master}", font=3, color=TEXT, height=24, width=56),
              slider("slider_main_volume", min_=0, max_=66, value=0, height=24, color=LEVEL),
              edit("edit_main_volume", width=52, height=24),
              toggle("main_mute", "M", 24, 24, selected_bk=WARNING, tooltip="${mute}")],
             height=24, childpadding=4),
        spacer(),
        hbox([label("${source}", width=56, height=24),
              combo("btn_input_source", [], width=120, height=24), spacer(),
              sbutton("btn_link_output", "${link}", width=56, height=24, font=1,
                      selected_bk=CHOSEN, selected_text=ACCENT),
              sbutton("btn_lock_output", "${lock}", width=56, height=24, font=1,
                      selected_bk=CHOSEN, selected_text=CAUTION)],
             height=24, childpadding=4),
        spacer(),
        hbox([label("${bridge}", width=56, height=24)] + pairs, height=24, childpadding=4),
        spacer(),
        hbox([button("btn_reset_link", "${reset_link}", height=24, font=1),
              button("btn_reset_output", "${reset_output}", height=24, font=1)],
             height=24, childpadding=8),
    ], minheight=MASTER_PANEL_HEIGHT, inset="12,8,12,8", childpadding=4, bkcolor=PANEL)


def model_extras():
    """Controls of other amplifier models: present so every name resolves, hidden and
    not counted as part of this skin."""
    items = [
        sbutton("btn_amp_onoff", "${amp}"), sbutton("btn_rem_out1_onoff", "REM 1"),
        sbutton("btn_rem_out2_onoff", "REM 2"), sbutton("btn_2ohm_spk", "2\u03a9"),
        sbutton("btn_2ohm_spk_1_12", "2\u03a9 1-12"), sbutton("btn_2ohm_spk_13", "2\u03a9 13"),
        sbutton("btn_2ohm_spk_21", "2\u03a9 21"), sbutton("btn_noise_gate", "${noise_gate}"),
        toggle("btn_auto_on", "DSP ON", 60), toggle("option_noise", "${noise}", 60),
        button("btn_costom_eq", "${custom_eq}"), button("btn_compressor", "${compressor}"),
        combo("btn_channel_select", ["1", "2", "4", "2", "3", "8"], width=60),
        button("btn_irc", "${auto_cal}"), button("web_btn_1", "${web}"),
        button("advance_item_mixer", "${mixer}"), button("win_btn_noise_gate", "${noise_gate}"),
        edit("edit_acc", width=52), slider("slider_acc", width=80, color=LEVEL),
        sbutton("ch_select_1", "${page_2}"), label("", name="ch_setting_hl_1", width=2),
        label("", name="ch_show_hl_1", width=2),
    ]
    for p in range(OUTPUTS // 2):
        items.append(sbutton("ch_bridge_%d" % p, "%d+%d" % (2 * p + 1, 2 * p + 2),
                             userdata=str(p)))
        items.append(label("", name="bridge_hl_%d" % p, width=2))
    return hbox(items, name="model_extras", visible=False, height=48)


# The channel strip's height at 100 %: the window's 650 px less the bars,
# the chart row's 314 px and the band grid.
STRIP_HEIGHT = 146


def main_window():
    # The chart takes the height: the current channel and the master section
    # share the column beside it, so the channel strip spans the window. The
    # chart row has no height of its own: whatever the window has beyond the
    # design (a window the screen shapes, a taller one) goes to the chart,
    # never to blank space under the strips. Beside the chart the current
    # channel's panel stands at its top and the master section ends level with
    # its bottom, 8 px apart as every panel: the two panels share the height
    # beyond their design heights evenly, each between its groups of rows.
    body = vbox([
        hbox([chart_panel(), vbox([channel_panel(), master_panel()], width=352, childpadding=8)],
             childpadding=8),
        band_strip(),
        '<Container name="channel_settings" height="%d"/>' % STRIP_HEIGHT,
    ], inset="8,8,8,8", childpadding=8)
    root = vbox([
        title_bar(),
        '<Control height="1" bkcolor="%s"/>' % HAIR,
        toolbar(),
        '<Control height="1" bkcolor="%s"/>' % HAIR,
        hbox([sbutton("ch_select_0", "${outputs}", width=80),
              label("", name="ch_setting_hl_0", width=2),
              label("", name="ch_show_hl_0", width=2)], height=24, visible=False),
        body,
        model_extras(),
    ], name="root", bkcolor=BG, bordercolor="#FF343A41", bordersize=1)
    return ('<Window size="1230,650" caption="0,0,0,36" mininfo="1230,650">' + MAIN_FONTS.replace(
        "\n", "") + root + "</Window>")


# ---------------------------------------------------------------------------
# Channel strip: one column per output channel


def channel_column(ch, inputs, mixer):
    colour = CHANNEL_COLORS[ch % len(CHANNEL_COLORS)]
    u = str(ch)
    # The routing toggles share the column's width (no fixed width): fixed
    # widths rounded at a scaled DPI overran the column and clipped the last.
    routing = [toggle("option_ch_in%d_%d" % (i, ch), str(i), None, 20,
                      userdata=u, tooltip="${route_input}", selected_bk=CHOSEN,
                      selected_text=ACCENT) for i in range(1, inputs + 1)]
    groups = [label("1-3", name="input_123_%d" % ch, width=1, visible=False),
              label("4-6", name="input_456_%d" % ch, width=1, visible=False)]
    borders = [label("", name="ch_border_%s_%d" % (side, ch), height=1, width=1, visible=False)
               for side in ("top", "buttom", "left", "right")]
    rows = [
        hbox([sbutton("ch_enable_%d" % ch, "CH%d" % (ch + 1), height=24, font=3,
                      userdata=u, selected_bk=colour, selected_text=ON_ACCENT, textcolor=colour),
              check("ch_show_%d" % ch, "", width=18, userdata=u, tooltip="${show_curve}",
                    ring_room=False),
              toggle("ch_mute_%d" % ch, "M", 20, userdata=u, selected_bk=WARNING,
                     tooltip="${mute}"),
              toggle("ch_solo_%d" % ch, "S", 20, userdata=u, selected_bk=CAUTION,
                     tooltip="${solo}"),
              toggle("ch_phase_%d" % ch, "\u00d8", 20, userdata=u, selected_bk=CHOSEN,
                     selected_text=ACCENT, tooltip="${phase}")],
             height=22, childpadding=2),
        # The type's full name: an ellipsis where it does not fit, the whole
        # name in the tooltip.
        button("ch_output_btn_%d" % ch, "${output_type}", height=24, font=1, userdata=u),
        hbox([slider("slider_ch_volume_%d" % ch, min_=-600, max_=0, value=0, userdata=u,
                     color=LEVEL, height=24),
              edit("edit_ch_volume_%d" % ch, width=48, height=24, userdata=u, font=VALUE_SMALL)],
             height=24,
             childpadding=4,
             name="ch_volume_bg_%d" % ch),
        # The delay takes the row's width, so its longest text ("15.000 ms")
        # shows whole; like the level above it, the value names itself by
        # its unit, and its caption is the edit's tooltip. The caption label
        # stays (hidden) for the models that show it.
        hbox([label("${delay}", name="delay_lable_%d" % ch, width=1, height=24, userdata=u,
                    visible=False),
              edit("edit_ch_delay_%d" % ch, height=24, userdata=u, tooltip="${delay}",
                   font=VALUE_SMALL),
              toggle("ch_synchronize_%d" % ch, "L", 20, userdata=u, tooltip="${link_group}",
                     selected_bk=CHOSEN, selected_text=ACCENT),
              toggle("delay_link_%d" % ch, "D", 20, userdata=u, tooltip="${delay_link_group}",
                     selected_bk=CHOSEN, selected_text=ACCENT)],
             height=24, childpadding=2),
        # The delay slider (microseconds: 15 ms is 15000) shows while the
        # channel's delay field has the focus; an empty strip of its height
        # stands in for it otherwise, so nothing below moves.
        vbox([slider("slider_ch_delay_%d" % ch, hor=True, min_=0, max_=15000, value=0,
                     userdata=u, color=LEVEL, height=8)],
             name="container_ch_delay_%d" % ch, visible=False, height=8),
        label("", name="control_empty_%d" % ch, height=8),
        hbox(routing + groups, height=20, childpadding=1),
    ] + borders
    return vbox(rows, name="ch_vl_%d" % ch, inset="6,4,6,2", childpadding=4, bkcolor=PANEL)


def channel_settings(inputs, mixer):
    columns = [channel_column(ch, inputs, mixer) for ch in range(OUTPUTS)]
    return hbox(columns, childpadding=8)


# ---------------------------------------------------------------------------
# Menus


def menu(items, width=None):
    return ('<Window>' + FONTS.replace("\n", "") +
            '<Menu %s>' % attrs(bkcolor="#FF252A30", bordercolor=BORDER, bordersize=1,
                               inset="1,4,1,4", itemhotbkcolor="#FF323941", width=width) +
            "".join(items) + "</Menu></Window>")


def item(name, text, userdata=None, visible=None, separator_before=False, height=30, iconsize=12):
    out = ""
    if separator_before:
        out += '<Control height="1" bkcolor="%s" padding="10,4,10,4"/>' % HAIR
    out += "<MenuElement %s/>" % attrs(name=name, text=text, userdata=userdata, visible=visible,
                                        height=height, font=0, textcolor=TEXT,
                                        disabledtextcolor=DISABLED, textpadding="28,0,16,0",
                                        iconsize=iconsize)
    return out


def group(name, text, children, visible=None, height=26):
    """A menu entry whose entries open beside it as a sub-menu."""
    return ('<MenuElement %s>' % attrs(name=name, text=text, visible=visible, height=height, font=0,
                                        textcolor=TEXT, disabledtextcolor=DISABLED,
                                        textpadding="28,0,16,0") +
            "".join(children) + "</MenuElement>")


def type_item(name, key, visible=None):
    """An output type entry: an 18 px check icon when the type is in use."""
    return item(name, "${%s}" % key, visible=visible, height=26, iconsize="18,18")


# The output menu tree: groups, sides and the type entries under them. The
# height and extra-speaker entries are hidden: the compiled-in model offers
# neither (a model that does brings a skin that shows them).
FRONT_SIDE = [("_high_freq", "tweeter"), ("_mid_freq", "midrange"), ("_low_freq", "woofer"),
              ("_mid_high_freq", "mid_twee"), ("_mid_low_freq", "mid_woof"), ("_all_freq", "full")]
REAR_SIDE = [("_high_freq", "tweeter", None), ("_mid_freq", "mid", False),
             ("_low_freq", "woofer", None), ("_all_freq", "full", None)]


def output_menu():
    def front_side(side):
        name = "output_menu_front_" + side
        return group(name, "${output_%s}" % side,
                     [type_item(name + sfx, "front_%s_%s" % (side, key)) for sfx, key in FRONT_SIDE] +
                     [type_item(name + "_sky_freq", "front_%s_sky" % side, visible=False)])

    def rear_side(side):
        name = "output_menu_rear_" + side
        return group(name, "${output_%s}" % side,
                     [type_item(name + sfx, "rear_%s_%s" % (side, key), visible=vis)
                      for sfx, key, vis in REAR_SIDE] +
                     [type_item(name + "_sky_freq", "rear_%s_sky" % side, visible=False)])

    return [
        item("output_item_empty", "${empty}", height=26, iconsize="18,18"),
        '<Control height="1" bkcolor="%s" padding="10,4,10,4"/>' % HAIR,
        group("output_menu_front", "${output_front}", [
            front_side("left"), front_side("right"),
            group("output_menu_front_center", "${output_middle}",
                  [type_item("output_menu_front_center_all_freq", "front_center_all")],
                  visible=False)]),
        group("output_menu_rear", "${output_rear}", [
            rear_side("left"), rear_side("right"),
            group("output_menu_rear_center", "${output_middle}",
                  [type_item("output_menu_rear_center_all_freq", "rear_center_all")],
                  visible=False)]),
        group("output_menu_center", "${output_center}", [
            type_item("output_menu_center_high_freq", "center_tweeter"),
            type_item("output_menu_center_low_freq", "center_woofer"),
            type_item("output_menu_center_all_freq", "center_full", visible=False)]),
        group("output_menu_subwoof", "${output_subwoofer}", [
            type_item("output_menu_subwoof_left", "left_subwoofer_freq"),
            type_item("output_menu_subwoof_right", "right_subwoofer_freq"),
            type_item("output_menu_subwoof_low", "subwoofer_freq")]),
    ]


def menus():
    write("option_menu.xml", "Option menu of the main window.", menu([
        item("option_item_firmware_upgrade", "${firmware_upgrade}"),
        item("option_item_a2b_dl", "${a2b_download}", visible=False),
        item("option_item_reset_default", "${reset_default}"),
        item("option_item_preference", "${preference}", separator_before=True),
        item("option_item_language", "${language_toggle}"),
        item("option_item_about", "${about}", separator_before=True),
    ], width=240))
    write("scene_menu.xml", "Scene menu: scenes in the amplifier, scene files, whole-unit files.",
          menu([
              item("scene_item_load_scene", "${load_scene}"),
              item("scene_item_saveas_scene", "${save_scene}"),
              item("scene_item_delete_scene", "${delete_scene}"),
              item("scene_item_load_file", "${load_scene_file}", separator_before=True),
              item("scene_item_save_file", "${save_scene_file}"),
              item("scene_item_load_whole", "${load_whole_file}", separator_before=True),
              item("scene_item_save_whole", "${save_whole_file}"),
          ], width=250))
    sources = [("opt", "optical"), ("coax", "coaxial"), ("bt", "bluetooth"), ("aux", "aux"),
               ("low", "low_level"), ("hi", "high_level"), ("dmp", "dmp"), ("udp", "usb_udp"),
               ("scp", "usb_scp")]
    write("source_menu.xml", "Input source menu.", menu(
        [item("source_item_%s" % s, "${source_%s}" % key, userdata=str(i))
         for i, (s, key) in enumerate(sources)], width=220))
    write("advance_menu.xml", "Advanced menu.", menu([
        item("advance_item_autocal", "${auto_cal}"),
        item("advance_item_mixer", "${mixer}"),
        item("advance_item_noise_threshold", "${noise_threshold}"),
        item("advance_item_compressors_on", "${compressors_on}"),
        item("advance_item_compressor", "${compressor}"),
        item("advance_item_poweron_delay", "${poweron_delay}"),
        item("advance_item_poweroff_delay", "${poweroff_delay}"),
        item("advance_item_ktv", "${ktv}"),
        item("advance_item_cs_auto", "${cs_auto}"),
    ], width=240))
    write("output_menu.xml", "Output type menu of a channel: groups open their entries beside them.",
          menu(output_menu()))
    write("link_group_menu.xml", "Link group menu of a channel.", menu(
        [item("link_group_0", "${no_link}", userdata="0")] +
        [item("link_group_%d" % g, "${link_group_n}".replace("_n", "_%d" % g), userdata=str(g))
         for g in range(1, 5)], width=180))
    write("delay_link_group_menu.xml", "Delay link group menu of a channel.", menu(
        [item("delay_link_group_0", "${no_link}", userdata="0")] +
        [item("delay_link_group_%d" % g, "${link_group_%d}" % g, userdata=str(g))
         for g in range(1, 5)], width=180))


def arrow_image():
    """combo_arrow.png: the combo's drop-down mark (12 px, drawn at 24)."""
    import importlib.util
    here = os.path.dirname(os.path.abspath(__file__))
    spec = importlib.util.spec_from_file_location("images", os.path.join(here,
                                                                       "make-skin-images.py"))
    images = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(images)
    shape = images.union(images.segment(5, 9, 12, 16, 2.6), images.segment(12, 16, 19, 9, 2.6))
    path = os.path.join(XML, "..", "combo_arrow.png")
    images.write_png(path, 24, 24, images.render((24, 24), [(shape, images.CAPTION, 1.0)]))


def main():
    arrow_image()
    write("main.xml", "Main window: device and scene bar, EQ chart with the current channel, "
          "band strip, master section and the output channel strip.", main_window())
    for mixer in (True, False):
        for inputs in (4, 6):
            name = "channel_settings%s%s.xml" % ("_6in" if inputs == 6 else "",
                                                 "_mixer" if mixer else "")
            write(name, "Output channel strip, %d inputs%s." % (
                inputs, ", input mixer" if mixer else ""),
                  "<Window>" + channel_settings(inputs, mixer) + "</Window>")
    menus()


if __name__ == "__main__":
    main()
