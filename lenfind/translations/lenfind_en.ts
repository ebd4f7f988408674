<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Lenfind</name>
    <message>
        <source>Upgrading... Don't shutdown the power of the camera before it has been searched again !</source>
        <translation>Upgrading... Don't shutdown the power of the camera before it has been searched again !</translation>
    </message>
    <message>
        <source>can not find</source>
        <translation>can not find</translation>
    </message>
    <message>
        <source>Camera Plug-in Version</source>
        <translation>Camera Plug-in Version</translation>
    </message>
    <message>
        <source>Lenfind Version</source>
        <translation>Lenfind Version</translation>
    </message>
    <message>
        <source>About Lenfind</source>
        <translation>About Lenfind</translation>
    </message>
    <message>
        <source>Flush Arp Buffer</source>
        <translation>Flush Arp Buffer</translation>
    </message>
    <message>
        <source>Refresh Camera List</source>
        <translation>Refresh Camera List</translation>
    </message>
    <message>
        <source>Upgrade Firmware</source>
        <translation>Upgrade Firmware</translation>
    </message>
    <message>
        <source>Network Configuration</source>
        <translation>Network Configuration</translation>
    </message>
    <message>
        <source>Basic Properties</source>
        <translation>Basic Properties</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>Anonymous</translation>
    </message>
    <message>
        <source>Web UI doest not exist, dbclick to upgrade !</source>
        <translation>Web UI doest not exist, dbclick to upgrade !</translation>
    </message>
    <message>
        <source>Subnet doesn't match, dbclick to change !</source>
        <translation>Subnet doesn't match, dbclick to change !</translation>
    </message>
    <message>
        <source>Thread Error !</source>
        <translation>Thread Error !</translation>
    </message>
    <message>
        <source>Socket Error !</source>
        <translation>Socket Error !</translation>
    </message>
    <message>
        <source>Lenfind</source>
        <translation>Lenfind</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Autodetect Language</source>
        <translation>Autodetect Language</translation>
    </message>
    <message>
        <source>Web UI Version</source>
        <translation>Web UI Version</translation>
    </message>
    <message>
        <source>System Firmware Version</source>
        <translation>System Firmware Version</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>Device ID</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Upgrade Web UI</source>
        <translation>Upgrade Web UI</translation>
    </message>
    <message>
        <source>Upgrade System Firmware</source>
        <translation>Upgrade System Firmware</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>User</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Cannot open the file !</source>
        <translation>Cannot open the file !</translation>
    </message>
    <message>
        <source>Error file of Web UI !</source>
        <translation>Error file of Web UI !</translation>
    </message>
    <message>
        <source>Error file of System Firmware !</source>
        <translation>Error file of System Firmware !</translation>
    </message>
    <message>
        <source>Unknown echo !</source>
        <translation>Unknown echo !</translation>
    </message>
    <message>
        <source>Refused by the camera !</source>
        <translation>Refused by the camera !</translation>
    </message>
    <message>
        <source>Time out !</source>
        <translation>Time out !</translation>
    </message>
    <message>
        <source>The camera is busy now !</source>
        <translation>The camera is busy now !</translation>
    </message>
    <message>
        <source>Incorrect user or password !</source>
        <translation>Incorrect user or password !</translation>
    </message>
    <message>
        <source>Cannot connect the camera !</source>
        <translation>Cannot connect the camera !</translation>
    </message>
    <message>
        <source>Error camera !</source>
        <translation>Error camera !</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Obtain IP from DHCP server</source>
        <translation>Obtain IP from DHCP server</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP Address</translation>
    </message>
    <message>
        <source>Subnet Mask</source>
        <translation>Subnet Mask</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>DNS Server</source>
        <translation>DNS Server</translation>
    </message>
    <message>
        <source>Http Port</source>
        <translation>Http Port</translation>
    </message>
    <message>
        <source>The Http Port setting is illegal !</source>
        <translation>The Http Port setting is illegal !</translation>
    </message>
    <message>
        <source>The IP Address setting is illegal !</source>
        <translation>The IP Address setting is illegal !</translation>
    </message>
    <message>
        <source>The Subnet Mask setting is illegal !</source>
        <translation>The Subnet Mask setting is illegal !</translation>
    </message>
    <message>
        <source>The DNS Server setting is illegal !</source>
        <translation>The DNS Server setting is illegal !</translation>
    </message>
    <message>
        <source>The Gateway setting is illegal !</source>
        <translation>The Gateway setting is illegal !</translation>
    </message>
    <message>
        <source>The search port 10000 is taken by another program !</source>
        <translation>The search port 10000 is taken by another program !</translation>
    </message>
    <message>
        <source>Cannot flush the ARP cache !</source>
        <translation>Cannot flush the ARP cache !</translation>
    </message>
    <message>
        <source>Cannot open the browser !</source>
        <translation>Cannot open the browser !</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Hint</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
</TS>
