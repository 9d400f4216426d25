#!/usr/bin/env python3
"""Writes the mixer window's layout, skin/xml/mixer.xml (standard library only).

The layout holds the window's frame and the grid's empty containers, and
writes each repeated part once, as a <Template>: an input row ("input_row")
with its cross-source picks ("cross_source", for sources that mix another),
an output's head ("output_head") with its pair's bridge box ("bridge"), a
row of cells ("cell_row") and a cell ("cell"). The window builds one copy
of each for every input, output and cell the current model shows, filling
in the placeholders of the names ("box_edit_{out}_{in}"), and sets the cell
pitch from the model (mMIXER_CH_WIDTH x mMIXER_CH_HEIGHT). The grid is split
for the block view: column chunk 0 holds outputs 1-16, chunk 1 outputs
17-32; row chunk 0 holds inputs 1-17, row chunk 1 inputs 18-34. The bridge
box of a pair ("ch_bridge_{pair}") goes into the head of the pair's first
output. The two distortion lamps on.png and off.png are written beside the
other skin images. Controls, colours and fonts reuse the main page's
generator.

Models whose channel-name area differs by source build one of five fragments
into the container "channel_name_area" beside the input names: the input
delay rows of a two-channel source, the AUX, low-level and high-level
sources, and the A2B source (also used by any source that takes A2B inputs
as extra rows). Each fragment writes its head ("channel_name_head", as tall
as the output heads; the window puts it in the grid's corner, beside the
corner's own) and its delay row once ("delay_row", its slider and edit
carrying the input index as user data) with the number of rows the source
has room for as the template's count; the window builds the rows into
"in_ctrl_chunk_0" and, past 17 inputs, "in_ctrl_chunk_1", like the grid's
row chunks, for the block view, so they line up with the grid's rows.

The grid is a spreadsheet's frozen panes (<FrozenPanes>): the corner, the
output heads, the input rows and the cells, so the heads and the input
names stay in place while the cells scroll.
Run from anywhere: python3 scripts/make-mixer-layout.py
"""
import importlib.util
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SKIN = os.path.join(HERE, "..", "skin")

_spec = importlib.util.spec_from_file_location("main_layouts",
                                               os.path.join(HERE, "make-main-layouts.py"))
ml = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ml)

ROWS = 34          # input rows (Profile capacity)
COLUMNS = 32       # output columns
ROW_SPLIT = 17     # first input of row chunk 1
COLUMN_SPLIT = 16  # first output of column chunk 1
HEADER = 76        # height of the output header row
TOOLBAR = 48
AREA_WIDTH = 160   # width of a channel-name-area fragment

# Channel-name-area fragments: file stem and input rows.
AREAS = [("2ch", 2), ("aux", 4), ("low", 8), ("hi", 16), ("a2b", ROWS)]

# Cross-source picks: (text, tag) with tag "%02d%02d" of (source, channel).
VICE_ITEMS = [("${csm_none}", "1000"),
              ("${source_opt_l}", "0000"), ("${source_opt_r}", "0001"),
              ("${source_bt_l}", "0200"), ("${source_bt_r}", "0201"),
              ("${source_aux_l}", "0300"), ("${source_aux_r}", "0301")] + \
             [("${source_hi_%d}" % i, "05%02d" % i) for i in range(6)] + \
             [("${source_udp_l}", "0700"), ("${source_udp_r}", "0701"),
              ("${source_scp_l}", "0800"), ("${source_scp_r}", "0801")]

A = ml.attrs


def progress(name, width=None, height=4, hor=True, visible=None):
    return "<Progress %s/>" % A(name=name, width=width, height=height, hor=hor, min=-100, max=0,
                                value=-100, visible=visible, bkcolor="#FF2A3036",
                                forecolor=ml.LEVEL)


def lamp(name, size=10):
    return "<Control %s/>" % A(name=name, width=size, height=size, tooltip="${mixer_clip_tip}",
                               bkimage="on.png")


def template(name, body, count=None):
    """A part written once that the window builds once per copy."""
    return '<Template %s>' % A(name=name, count=count) + body + '</Template>'


def vice_combo():
    head = "<Combo %s>" % A(name="cmb_csm_vice_source_{in}", width=104, height=24,
                            tooltip="${csm_source_tip}", font=4, textcolor=ml.TEXT,
                            disabledtextcolor=ml.DISABLED, bkcolor=ml.FIELD,
                            bordercolor=ml.BORDER, hotbordercolor=ml.CAPTION,
                            focusbordercolor=ml.ACCENT, bordersize=1, textpadding="6,0,18,0",
                            itemfont=4, itemtextcolor=ml.TEXT, itembkcolor=ml.PANEL,
                            itemhotbkcolor="#FF262B31", itemselectedtextcolor=ml.ACCENT,
                            itemselectedbkcolor=ml.PANEL, itemtextpadding="8,0,8,0",
                            itemheight=24,
                            normalimage="file='combo_arrow.png' dest='88,6,100,18'")
    body = "".join('<ListLabelElement %s/>' % A(text=t, userdata=tag, height=24)
                   for t, tag in VICE_ITEMS)
    return head + body + "</Combo>"


def input_row():
    """One input's name, meter, phase, lamp, delay and cross-source controls."""
    name = ('<VerticalLayout %s>' % A(name="name_box_{in}", width=96) + '<Control/>' +
            ml.label("", height=18, font=3, color=ml.TEXT, name="title_label_{in}") +
            ml.label("", height=14, font=1, name="nickname_{in}", visible=False) +
            progress("mixer_noise_prg_{in}", height=4) + '<Control/>' + '</VerticalLayout>')
    phase = ('<VerticalLayout %s>' % A(width=56) + '<Control/>' +
             ml.check("in_phase_{in}", "180°", width=56, height=22,
                      tooltip="${mixer_phase_tip}") + '<Control/></VerticalLayout>')
    lamp_box = ('<VerticalLayout %s>' % A(width=10) + '<Control/>' + lamp("in_distort_{in}") +
                '<Control/></VerticalLayout>')
    # The cross-source picks go between the two spacers (cross_source()).
    cross = ('<VerticalLayout %s>' % A(name="cross_box_{in}", width=164) +
             '<Control/><Control/></VerticalLayout>')
    return template("input_row",
                    '<HorizontalLayout %s>' % A(name="left_box_{in}", height=83, childpadding=8,
                                                 inset="0,0,8,0") +
                    name + phase + lamp_box + cross + '</HorizontalLayout>')


def cross_source():
    """An input's cross-source pick and gain, built for sources that mix another."""
    return template("cross_source",
                    '<HorizontalLayout height="24" childpadding="4">' + vice_combo() +
                    ml.edit("csm_vice_gain_edit_{in}", width=56, height=24,
                            tooltip="${csm_gain_tip}") +
                    '</HorizontalLayout>')


def delay_row(rows):
    """One input's delay: slider and edit, the input index in their user data."""
    return template("delay_row",
                    '<HorizontalLayout %s>' % A(name="delay_box_{in}", height=83,
                                                 inset="0,0,8,0") +
                    '<VerticalLayout>' +
                    '<Control/><HorizontalLayout height="24" childpadding="4">' +
                    ml.slider("slider_ch_delay_{in}", width=64, height=24, max_=15000,
                              userdata="{in}", color=ml.LEVEL) +
                    ml.edit("edit_ch_delay_{in}", width=80, height=24, userdata="{in}",
                            tooltip="${mixer_delay_tip}") +
                    '</HorizontalLayout><Control/></VerticalLayout></HorizontalLayout>',
                    count=rows)


def channel_name_area(rows):
    """The fragment of one source: its row chunks, its head (for the grid's
    corner, which stays in place) and its delay row."""
    head = template("channel_name_head",
                    '<VerticalLayout %s>' % A(width=AREA_WIDTH, height=HEADER, inset="0,0,8,8") +
                    '<Control/>' + ml.label("${mixer_delay_head}", height=18, font=1) +
                    '</VerticalLayout>')
    chunks = "".join('<VerticalLayout %s/>' % A(name="in_ctrl_chunk_%d" % c)
                     for c in range(2 if rows > ROW_SPLIT else 1))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!-- Generated by scripts/make-mixer-layout.py: edit the script, not this file. -->\n'
            + ml.indent('<Window>' + '<VerticalLayout %s>' % A(width=AREA_WIDTH) + chunks +
                        '</VerticalLayout>' + head + delay_row(rows) + '</Window>'))


def output_head():
    """An output's head; the bridge box (bridge()) goes into the head of the
    first output of a pair."""
    slot = '<HorizontalLayout %s/>' % A(name="bridge_box_{out}", height=20)
    return template("output_head",
                    '<VerticalLayout %s>' % A(name="column_{out}", width=115, inset="4,6,4,6",
                                               childpadding=4, bkcolor=ml.PANEL) +
                    '<HorizontalLayout height="18" childpadding="4">' +
                    ml.label("", height=18, font=3, color=ml.TEXT, name="out_label_{out}") +
                    lamp("out_distort_{out}") + '</HorizontalLayout>' +
                    progress("out_noise_prg_{out}", height=4) + slot + '<Control/>' +
                    '</VerticalLayout>')


def bridge():
    """The bridge box of an output pair."""
    return template("bridge", ml.check("ch_bridge_{pair}", "${mixer_bridge}", height=20,
                                       tooltip="${mixer_bridge_tip}"))


def cell_row():
    """One input's row of cells in a column chunk."""
    return template("cell_row",
                    '<HorizontalLayout %s/>' % A(name="cells_{chunk}_{in}", height=83))


def cell():
    """One route: its box, its level in the tabular face, and a level slider
    whose thumb sits inside its track. Sized to read in the smallest pitch a
    model asks for (64 x 40): the box, a 2 px gap and a 32 px edit (the window
    narrows the edit in narrow cells), 3 px between the rows."""
    box = ml.check("box_enable_{out}_{in}", "", width=20, height=20, tooltip="${mixer_cell_tip}",
                   ring_room=False)
    top = ('<HorizontalLayout height="20" childpadding="2">' + box + '<Control/>' +
           ml.edit("box_edit_{out}_{in}", width=44, height=20, font=ml.VALUE_SMALL,
                   textpadding="3,0,3,0") +
           '</HorizontalLayout>')
    level = ml.slider("box_volume_{out}_{in}", height=12, max_=100,
                      color=ml.LEVEL).replace('thumbsize="10,14"', 'thumbsize="6,12"')
    return template("cell",
                    '<VerticalLayout %s>' % A(name="box_{out}_{in}", width=115, inset="5,0,5,0",
                                               childpadding=3, bkcolor=ml.PANEL,
                                               bordercolor=ml.HAIR, bordersize=1) +
                    '<Control/>' + top + level + '<Control/></VerticalLayout>')


def column_chunk(c):
    """The cells of outputs 16c+1 to 16c+16, in two row chunks."""
    return ('<VerticalLayout %s>' % A(name="column_chunk_%d" % c) +
            "".join('<VerticalLayout %s/>' % A(name="row_chunk_%d_%d" % (c, r)) for r in range(2)) +
            '</VerticalLayout>')


def mixer():
    blocks = "".join(
        '<Option %s/>' % A(name="block_select_%d" % b, text="${mixer_block_%d}" % (b + 1),
                            width=72, height=28, font=1, userdata=b, group="mixer_block",
                            textcolor=ml.CAPTION, hottextcolor=ml.TEXT,
                            selectedtextcolor=ml.ON_ACCENT, bkcolor="#FF2A3036",
                            hotbkcolor="#FF343B42", selectedbkcolor=ml.ACCENT,
                            bordercolor=ml.BORDER, bordersize=1, align="center",
                            valign="vcenter")
        for b in range(4))
    toolbar = ('<HorizontalLayout %s>' % A(height=TOOLBAR, inset="20,10,20,10", childpadding=8) +
               '<HorizontalLayout %s>' % A(name="block_select_box1", width=312, childpadding=8,
                                            visible=False) + blocks + '</HorizontalLayout>' +
               ml.check("btn_hilevel_or_a2b", "${mixer_hi_level_16ch}", width=200, height=28,
                        visible=False) +
               '<Control/>' +
               ml.button("btn_copy_from_a2b", "${mixer_copy_from_a2b}", width=140, height=28) +
               ml.button("btn_reset_input", "${mixer_reset}", width=100, height=28) +
               '</HorizontalLayout>')
    # Inputs 1-17 and 18-34.
    names = "".join('<VerticalLayout %s/>' % A(name="name_chunk_%d" % r) for r in range(2))
    # The cells' numbers are bare percentages unless the model writes "dB"
    # after them; the corner names their unit then (the window shows it).
    corner = ('<VerticalLayout %s>' % A(height=HEADER, inset="0,0,8,8") + '<Control/>' +
              ml.label("${mixer_corner}", height=18, font=1) +
              ml.label("${mixer_level_unit}", name="mixer_level_unit", height=16, font=1,
                       visible=False) + '</VerticalLayout>')
    # A spreadsheet's frozen panes: the corner, the output heads (they scroll
    # sideways with the cells), the input rows (they scroll up and down with
    # the cells) and the cells.
    grid = ('<FrozenPanes %s>' % A(name="grid_view", vscrollbar=True, hscrollbar=True,
                                     inset="20,0,20,0") +
            '<HorizontalLayout %s>' % A(name="grid_corner") + corner +
            '<HorizontalLayout %s/>' % A(name="channel_name_head", width=0, visible=False) +
            '</HorizontalLayout>' +
            '<HorizontalLayout %s>' % A(name="grid_heads", height=HEADER) +
            "".join('<HorizontalLayout %s/>' % A(height=HEADER, name="header_%d" % c)
                    for c in range(2)) +
            '</HorizontalLayout>' +
            '<HorizontalLayout %s>' % A(name="name_column", width=300) +
            '<VerticalLayout>' + names + '</VerticalLayout>' +
            '<HorizontalLayout %s/>' % A(name="channel_name_area", width=0, visible=False) +
            '</HorizontalLayout>' +
            '<HorizontalLayout %s>' % A(name="grid", childpadding=0) + column_chunk(0) +
            column_chunk(1) + '</HorizontalLayout></FrozenPanes>')
    window = ('<VerticalLayout %s>' % A(name="root", bkcolor=ml.BG, bordercolor="#FF343A41",
                                          bordersize=1) +
              '<HorizontalLayout %s>' % A(height=36, bkcolor=ml.PANEL) +
              ml.label("${mixer_title}", name="MessageTitle", height=36, font=2, color=ml.TEXT,
                       textpadding="16,0,8,0") +
              '<Button %s/>' % A(name="closebtn", width=36, height=36, tooltip="${close}",
                                 normalimage="file='close_normal.png' dest='0,0,36,36'",
                                 hotimage="file='close_hot.png' dest='0,0,36,36'",
                                 pushedimage="file='close_pushed.png' dest='0,0,36,36'") +
              '</HorizontalLayout>' + '<Control height="1" bkcolor="%s"/>' % ml.HAIR + toolbar +
              grid + '<Control height="16"/>' + '</VerticalLayout>')
    fonts = "".join(line.strip() for line in ml.FONTS.splitlines())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!-- Generated by scripts/make-mixer-layout.py: edit the script, not this file. -->\n'
            + ml.indent('<Window size="40,118" caption="0,0,0,36">' + fonts + window +
                        input_row() + cross_source() + output_head() + bridge() + cell_row() +
                        cell() + '</Window>'))


def png(path, size, fill, ring):
    """A round lamp drawn at twice its size: `fill` inside, a `ring` edge."""
    rows = []
    c = (size - 1) / 2.0
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            r = size / 2.0
            if d <= r - 3:
                px = fill
            elif d <= r - 0.5:
                px = ring
            else:
                px = (0, 0, 0, 0)
            row += bytes(px)
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def main():
    with open(os.path.join(SKIN, "xml", "mixer.xml"), "w", encoding="utf-8") as f:
        f.write(mixer())
    for stem, rows in AREAS:
        path = os.path.join(SKIN, "xml", "channel_name_area_%s_source.xml" % stem)
        with open(path, "w", encoding="utf-8") as f:
            f.write(channel_name_area(rows))
    # on.png: no clipping (a quiet ring); off.png: clipping (the warning colour).
    png(os.path.join(SKIN, "on.png"), 20, (0x2A, 0x30, 0x36, 255), (0x59, 0x61, 0x6A, 255))
    png(os.path.join(SKIN, "off.png"), 20, (0xE5, 0x53, 0x4B, 255), (0xE5, 0x53, 0x4B, 255))


if __name__ == "__main__":
    main()
