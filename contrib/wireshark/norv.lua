-- Wireshark dissector for the Norvale node protocol (UDP, port 2435 by default).
--
--   wireshark -X lua_script:contrib/wireshark/norv.lua capture.pcap
--   tshark -r capture.pcap -X lua_script:contrib/wireshark/norv.lua -V
--
-- or copy the file into the personal Lua plugins folder. The port is a
-- preference (Protocols > NORV).
--
-- A datagram is a 14-byte header (magic "NORV", then little-endian version,
-- total length, item count, node and sequence) followed by its items. Request
-- items are slot, type, command, length, data; reply items carry a status byte
-- (ACK 6 or NAK 21) between command and length. Datagrams to the node port are
-- requests, datagrams from it replies; when the ports do not tell (both ends
-- on the node port), the layout that accounts for every byte decides.

local norv = Proto("norv", "Norvale Node Protocol")

local DEFAULT_PORT = 2435
local HEADER_LENGTH = 14
local MAX_ITEMS = 100
local ACK, NAK = 6, 21
local NODE_SLOT, QUERY_COMMAND = 255, 254
local BASE_SERIAL_SLOT = 81

local type_names = {
    [0] = "BaseComm",
    [1] = "8 Digital Input", [2] = "16 Digital Input", [3] = "24 Digital Input", [4] = "32 Digital Input",
    [5] = "4 Digital Input",
    [8] = "4 Digital Output", [9] = "8 Digital Output", [10] = "16 Digital Output", [11] = "24 Digital Output",
    [12] = "32 Digital Output",
    [16] = "2 Analog Input", [17] = "4 Analog Input", [18] = "8 Analog Input", [19] = "16 Analog Input",
    [24] = "2 Analog Output", [25] = "4 Analog Output", [26] = "8 Analog Output",
    [80] = "Pulse Counter", [81] = "Base Serial Port", [82] = "High Speed Counter",
    [112] = "2 Port Serial", [113] = "4 Port Serial",
    [120] = "SDS Master",
    [128] = "NV6730 Panel",
    [132] = "NV6751 Point Display", [133] = "NV6752 Point Display",
    [136] = "NV6770 Text Panel", [137] = "NV6790 Text Panel",
    [185] = "NV6915 Keypad Panel",
}

local panel_commands = { [192] = "Configure panel", [195] = "Read configuration" }
local function with_panel(t)
    for k, v in pairs(panel_commands) do t[k] = t[k] or v end
    return t
end

local digital_in = { [16] = "Read inputs", [32] = "Read latched inputs" }
local digital_out = { [16] = "Read back outputs", [17] = "Write outputs", [18] = "Set fail-safe pattern" }
local analog_in = { [24] = "Read inputs" }
local analog_out = { [26] = "Write outputs", [192] = "Configure output ranges" }
local serial = { [64] = "Read serial data", [65] = "Write serial data", [66] = "Configure serial port",
                 [67] = "Enable receiver" }
local point_display = with_panel({ [168] = "Read set points", [169] = "Write display points",
                                   [170] = "Force set point" })
point_display[192] = "Configure points"
point_display[195] = "Read point"

-- Command names by module type code.
local commands = {
    [80] = { [160] = "Read counters", [192] = "Configure counters" },
    [81] = serial, [112] = serial, [113] = serial,
    [82] = { [160] = "Read counter", [161] = "Set output 1 range", [162] = "Set output 2 range",
             [192] = "Configure counter" },
    [120] = { [160] = "Send/receive I/O data", [161] = "Read status tables", [162] = "Read device",
              [163] = "Status/diagnostics", [168] = "Service request", [169] = "I/O server configuration",
              [175] = "Cancel special request" },
    [128] = with_panel({ [160] = "Status/control", [162] = "Force buttons" }),
    [132] = point_display, [133] = point_display,
    [136] = with_panel({ [160] = "Status request", [161] = "Force buttons", [162] = "Text display message" }),
    [137] = { [162] = "Text display message" },
    [185] = with_panel({ [160] = "Status request", [161] = "Force buttons", [162] = "Text display message",
                         [163] = "Keypad message", [164] = "Arrow message" }),
}
for t = 1, 5 do commands[t] = digital_in end
for t = 8, 12 do commands[t] = digital_out end
for t = 16, 19 do commands[t] = analog_in end
for t = 24, 26 do commands[t] = analog_out end

local function command_name(slot, type_code, command)
    if slot == NODE_SLOT then return command == QUERY_COMMAND and "Query node" or nil end
    -- The base's serial port also answers to type 0 in its own slot.
    if slot == BASE_SERIAL_SLOT and type_code == 0 then type_code = 81 end
    local names = commands[type_code]
    return names and names[command] or nil
end

local status_names = { [ACK] = "ACK", [NAK] = "NAK" }
local nak_status_names = {
    [1] = "Module message was the improper length.",
    [2] = "Improper module command.",
    [3] = "Module not present.",
}

-- Reads of 24- and 32-point digital modules carry a refusal's status in data byte 1.
local function nak_status_offset(type_code, command)
    local wide = type_code == 3 or type_code == 4 or type_code == 11 or type_code == 12
    return ((command == 16 or command == 32) and wide) and 1 or 0
end

local f = {
    magic = ProtoField.string("norv.magic", "Magic"),
    version = ProtoField.uint16("norv.version", "Version", base.DEC),
    length = ProtoField.uint16("norv.length", "Total length", base.DEC),
    count = ProtoField.uint16("norv.count", "Item count", base.DEC),
    node = ProtoField.uint16("norv.node", "Node", base.DEC),
    sequence = ProtoField.uint16("norv.sequence", "Sequence", base.DEC),
    reply = ProtoField.bool("norv.reply", "Reply"),
    request_in = ProtoField.framenum("norv.request_in", "Request in", base.NONE, frametype.REQUEST),
    response_in = ProtoField.framenum("norv.response_in", "Response in", base.NONE, frametype.RESPONSE),
    response_time = ProtoField.relative_time("norv.time", "Time since request"),
    item = ProtoField.none("norv.item", "Item"),
    slot = ProtoField.uint8("norv.item.slot", "Slot", base.DEC),
    type = ProtoField.uint8("norv.item.type", "Type", base.DEC, type_names),
    command = ProtoField.uint8("norv.item.command", "Command", base.DEC),
    command_name = ProtoField.string("norv.item.command_name", "Command name"),
    status = ProtoField.uint8("norv.item.status", "Status", base.DEC, status_names),
    item_length = ProtoField.uint8("norv.item.length", "Data length", base.DEC),
    data = ProtoField.bytes("norv.item.data", "Data"),
    nak_status = ProtoField.uint8("norv.item.nak_status", "Refusal status", base.DEC, nak_status_names),
    query_bytes = ProtoField.bytes("norv.query.node_bytes", "Node bytes"),
    query_count = ProtoField.uint8("norv.query.modules", "Module count", base.DEC),
    query_type = ProtoField.uint8("norv.query.module_type", "Module type", base.DEC, type_names),
}
norv.fields = f

local e = {
    short = ProtoExpert.new("norv.short", "Datagram shorter than the header",
                            expert.group.MALFORMED, expert.severity.ERROR),
    magic = ProtoExpert.new("norv.bad_magic", "Not a NORV datagram (wrong magic)",
                            expert.group.MALFORMED, expert.severity.ERROR),
    total = ProtoExpert.new("norv.length_mismatch", "Total length disagrees with the datagram",
                            expert.group.MALFORMED, expert.severity.ERROR),
    count = ProtoExpert.new("norv.too_many_items", "More than 100 items",
                            expert.group.MALFORMED, expert.severity.ERROR),
    item = ProtoExpert.new("norv.item_truncated", "Item runs past the end of the datagram",
                           expert.group.MALFORMED, expert.severity.ERROR),
    trailing = ProtoExpert.new("norv.trailing", "Bytes left after the last item",
                               expert.group.MALFORMED, expert.severity.WARN),
    query = ProtoExpert.new("norv.query_short", "Module list does not fit the query reply",
                            expert.group.MALFORMED, expert.severity.WARN),
    nak = ProtoExpert.new("norv.nak", "Refused by the node", expert.group.RESPONSE_CODE, expert.severity.NOTE),
    nak_short = ProtoExpert.new("norv.nak_without_status", "Refusal without its status byte",
                                expert.group.MALFORMED, expert.severity.WARN),
    unpaired = ProtoExpert.new("norv.unpaired", "Reply to no request seen in this capture",
                               expert.group.SEQUENCE, expert.severity.NOTE),
    node = ProtoExpert.new("norv.node_mismatch", "Reply names another node than its request",
                           expert.group.SEQUENCE, expert.severity.WARN),
}
norv.experts = { e.short, e.magic, e.total, e.count, e.item, e.trailing, e.query, e.nak, e.nak_short,
                 e.unpaired, e.node }

norv.prefs.port = Pref.uint("UDP port", DEFAULT_PORT, "UDP port the nodes listen on")

-- Request/reply pairing, filled on the first pass over the capture. A request is
-- known by its client endpoint and sequence number; a reply goes to the latest
-- request with the same key before it.
local pairing = {}
local function reset_pairing()
    pairing = { last_request = {}, request_of = {}, response_of = {}, request_node = {}, request_time = {} }
end
reset_pairing()
function norv.init() reset_pairing() end

-- Whether the items, with `item_header` bytes before each data, end exactly at `stop`.
local function layout_fits(buf, count, item_header, stop)
    local at = HEADER_LENGTH
    for _ = 1, count do
        if at + item_header > stop then return false end
        at = at + item_header + buf(at + item_header - 1, 1):uint()
    end
    return at == stop
end

local function classify_reply(pinfo, buf, count, stop)
    local port = norv.prefs.port
    if pinfo.src_port == port and pinfo.dst_port ~= port then return true end
    if pinfo.dst_port == port and pinfo.src_port ~= port then return false end
    return layout_fits(buf, count, 5, stop) and not layout_fits(buf, count, 4, stop)
end

local function add_query_reply(tree, buf, at, length)
    if length < 4 then
        tree:add_proto_expert_info(e.query)
        return
    end
    tree:add(f.query_bytes, buf(at, 3))
    local modules = buf(at + 3, 1):uint()
    tree:add(f.query_count, buf(at + 3, 1))
    if 4 + 3 * modules > length then
        tree:add_proto_expert_info(e.query)
        modules = math.floor((length - 4) / 3)
    end
    for i = 0, modules - 1 do
        local m = at + 4 + 3 * i
        tree:add(f.query_type, buf(m, 1)):append_text(string.format(" (position %d, bytes %d %d)", i,
                                                                    buf(m + 1, 1):uint(), buf(m + 2, 1):uint()))
    end
end

-- Dissects one item at `at`; returns the offset after it and a short summary,
-- or nil when the item runs past `stop`.
local function add_item(tree, buf, at, stop, index, is_reply)
    local header = is_reply and 5 or 4
    if at + header > stop then
        local t = tree:add(f.item, buf(at, stop - at)):set_text(string.format("Item %d (truncated)", index))
        t:add_proto_expert_info(e.item)
        return nil
    end
    local slot, type_code, command = buf(at, 1):uint(), buf(at + 1, 1):uint(), buf(at + 2, 1):uint()
    local length = buf(at + header - 1, 1):uint()
    local available = math.min(length, stop - at - header)
    local item = tree:add(f.item, buf(at, header + available))
    item:add(f.slot, buf(at, 1))
    item:add(f.type, buf(at + 1, 1))
    local name = command_name(slot, type_code, command)
    local command_item = item:add(f.command, buf(at + 2, 1))
    if name then
        command_item:append_text(" (" .. name .. ")")
        item:add(f.command_name, buf(at + 2, 1), name)
    end
    local status
    if is_reply then
        status = buf(at + 3, 1):uint()
        item:add(f.status, buf(at + 3, 1))
    end
    item:add(f.item_length, buf(at + header - 1, 1))
    local data_at = at + header
    if available > 0 then item:add(f.data, buf(data_at, available)) end

    local summary = name or string.format("command %d", command)
    if status ~= nil then summary = summary .. " " .. (status_names[status] or string.format("status %d", status)) end
    if status == NAK then
        item:add_proto_expert_info(e.nak)
        local offset = nak_status_offset(type_code, command)
        if offset < available then
            local code = buf(data_at + offset, 1):uint()
            item:add(f.nak_status, buf(data_at + offset, 1))
            summary = summary .. " (" .. (nak_status_names[code] or string.format("status %d", code)) .. ")"
        else
            item:add_proto_expert_info(e.nak_short)
        end
    elseif status == ACK and slot == NODE_SLOT and command == QUERY_COMMAND then
        add_query_reply(item, buf, data_at, available)
    end
    item:set_text(string.format("Item %d: slot %d, %s, %s", index, slot,
                                type_names[type_code] or string.format("type %d", type_code), summary))
    if available < length then
        item:add_proto_expert_info(e.item)
        return nil, summary
    end
    return data_at + length, summary
end

local function add_pairing(tree, pinfo, key, is_reply, node)
    local p = pairing
    if not pinfo.visited then
        if is_reply then
            local request = p.last_request[key]
            if request then
                p.request_of[pinfo.number] = request
                p.response_of[request] = p.response_of[request] or pinfo.number
            end
        else
            p.last_request[key] = pinfo.number
            p.request_node[pinfo.number] = node
            p.request_time[pinfo.number] = pinfo.abs_ts
        end
    end
    if is_reply then
        local request = p.request_of[pinfo.number]
        if request then
            tree:add(f.request_in, request):set_generated()
            local delta = math.max(pinfo.abs_ts - p.request_time[request], 0)
            local seconds = math.floor(delta)
            tree:add(f.response_time, NSTime.new(seconds, math.floor((delta - seconds) * 1e9))):set_generated()
            if p.request_node[request] ~= node then tree:add_proto_expert_info(e.node) end
        else
            tree:add_proto_expert_info(e.unpaired)
        end
    else
        local response = p.response_of[pinfo.number]
        if response then tree:add(f.response_in, response):set_generated() end
    end
end

function norv.dissector(buf, pinfo, root)
    local size = buf:len()
    pinfo.cols.protocol = norv.name
    local tree = root:add(norv, buf(), "Norvale Node Protocol")
    if size < HEADER_LENGTH then
        tree:add_proto_expert_info(e.short)
        pinfo.cols.info = string.format("Short datagram, %d bytes", size)
        return size
    end
    if buf(0, 4):string() ~= "NORV" then
        tree:add_proto_expert_info(e.magic)
        pinfo.cols.info = "Not a NORV datagram"
        return size
    end
    tree:add(f.magic, buf(0, 4))
    tree:add_le(f.version, buf(4, 2))
    local total = buf(6, 2):le_uint()
    local total_item = tree:add_le(f.length, buf(6, 2))
    local count = buf(8, 2):le_uint()
    local count_item = tree:add_le(f.count, buf(8, 2))
    local node = buf(10, 2):le_uint()
    tree:add_le(f.node, buf(10, 2))
    local sequence = buf(12, 2):le_uint()
    tree:add_le(f.sequence, buf(12, 2))
    if total ~= size then total_item:add_proto_expert_info(e.total) end
    if count > MAX_ITEMS then count_item:add_proto_expert_info(e.count) end

    -- Items are read up to what arrived, whatever the length field claims.
    local is_reply = classify_reply(pinfo, buf, count, size)
    tree:add(f.reply, is_reply):set_generated()
    local client = is_reply and (tostring(pinfo.dst) .. ":" .. pinfo.dst_port)
                             or (tostring(pinfo.src) .. ":" .. pinfo.src_port)
    add_pairing(tree, pinfo, client .. "#" .. sequence, is_reply, node)

    local at, summaries = HEADER_LENGTH, {}
    for index = 1, count do
        local summary
        at, summary = add_item(tree, buf, at, size, index, is_reply)
        summaries[#summaries + 1] = summary
        if at == nil then break end
    end
    if at ~= nil and at < size then
        tree:add(f.data, buf(at, size - at)):set_text(string.format("Trailing bytes: %d", size - at))
            :add_proto_expert_info(e.trailing)
    end

    local shown = table.concat(summaries, ", ", 1, math.min(#summaries, 3))
    if #summaries > 3 then shown = shown .. string.format(", ... (%d items)", #summaries) end
    pinfo.cols.info = string.format("%s node %d seq %d: %s", is_reply and "Reply" or "Request", node, sequence,
                                    shown)
    return size
end

local registered_port
local function register_port()
    local udp = DissectorTable.get("udp.port")
    if registered_port then udp:remove(registered_port, norv) end
    registered_port = norv.prefs.port
    udp:add(registered_port, norv)
end

function norv.prefs_changed()
    if registered_port ~= norv.prefs.port then register_port() end
end

register_port()
