<?xml version="1.0" encoding="UTF-8"?>
<!-- A run log as one flat table of actions. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- The doctype keeps browsers in standards mode; the serializer writes the one charset declaration. -->
  <xsl:output method="html" encoding="UTF-8" indent="yes" doctype-system="about:legacy-compat"/>
  <xsl:param name="ErrorsOnly" select="'0'"/>
  <xsl:param name="IncludeOutput" select="'0'"/>
  <xsl:param name="IncludeActionRunTime" select="'0'"/>
  <xsl:param name="IncludeActionStartTime" select="'0'"/>
  <xsl:param name="IncludeActionEndTime" select="'0'"/>
  <xsl:param name="IncludeActionType" select="'0'"/>
  <xsl:param name="IncludeHeading" select="'0'"/>
  <xsl:param name="IncludeSummary" select="'0'"/>
  <xsl:param name="LineNumbers" select="'0'"/>
  <xsl:param name="IncludeSearch" select="'0'"/>
  <xsl:param name="Theme" select="'Light'"/>

  <xsl:template match="/">
    <xsl:variable name="columns" select="2 + number($LineNumbers = '1') + number($IncludeActionType = '1')
        + number($IncludeActionStartTime = '1') + number($IncludeActionEndTime = '1')
        + number($IncludeActionRunTime = '1')"/>
    <html>
      <head>
        <title><xsl:value-of select="zc6log/@projectname"/></title>
        <style>
          <xsl:call-template name="theme-style"/>
          table { border-collapse: collapse; width: 100%; }
          td, th { padding: 2px 8px; text-align: left; vertical-align: top; overflow-wrap: anywhere; }
          th { white-space: nowrap; }
          td.fixed { overflow-wrap: normal; }
          /* The output takes the width the columns leave it and gives them none: a long line cannot squeeze the
             action column until its words break. */
          tr.output div { contain: inline-size; }
        </style>
      </head>
      <body class="{$Theme}">
        <xsl:call-template name="heading-and-summary"/>
        <xsl:if test="$IncludeSearch = '1'">
          <!-- An action's messages stand and fall with it: each action is one table body. -->
          <input type="search" placeholder="Search"
                 oninput="for (const r of document.querySelectorAll('tbody.row')) r.hidden = !r.textContent.toLowerCase().includes(this.value.toLowerCase());"/>
        </xsl:if>
        <table>
          <thead>
            <tr>
              <xsl:if test="$LineNumbers = '1'"><th>#</th></xsl:if>
              <th>Action</th><th>Status</th>
              <xsl:if test="$IncludeActionType = '1'"><th>Type</th></xsl:if>
              <xsl:if test="$IncludeActionStartTime = '1'"><th>Start</th></xsl:if>
              <xsl:if test="$IncludeActionEndTime = '1'"><th>End</th></xsl:if>
              <xsl:if test="$IncludeActionRunTime = '1'"><th>Run time</th></xsl:if>
            </tr>
          </thead>
          <xsl:for-each select="//action[$ErrorsOnly != '1' or @status = '6' or @status = '7']">
            <tbody class="row">
              <tr>
                <xsl:attribute name="class"><xsl:call-template name="status-class"/></xsl:attribute>
                <xsl:if test="$LineNumbers = '1'"><td class="fixed"><xsl:value-of select="position()"/></td></xsl:if>
                <td><xsl:value-of select="@name"/></td>
                <td class="fixed"><xsl:value-of select="@statusText"/></td>
                <xsl:if test="$IncludeActionType = '1'"><td class="fixed"><xsl:call-template name="action-type"/></td></xsl:if>
                <xsl:if test="$IncludeActionStartTime = '1'">
                  <td class="fixed"><xsl:call-template name="time"><xsl:with-param name="t" select="@starttime"/></xsl:call-template></td>
                </xsl:if>
                <xsl:if test="$IncludeActionEndTime = '1'">
                  <td class="fixed"><xsl:call-template name="time"><xsl:with-param name="t" select="@endtime"/></xsl:call-template></td>
                </xsl:if>
                <xsl:if test="$IncludeActionRunTime = '1'">
                  <td class="fixed"><xsl:call-template name="duration"><xsl:with-param name="t" select="@runtime"/></xsl:call-template></td>
                </xsl:if>
              </tr>
              <xsl:if test="$IncludeOutput = '1' and (message or messagegroup)">
                <tr class="output"><td colspan="{$columns}"><div><xsl:for-each select="message | messagegroup//message"><pre><xsl:value-of select="."/></pre></xsl:for-each></div></td></tr>
              </xsl:if>
            </tbody>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>

  <!-- Shared by the stock sheets: each stays one self-contained file that a custom template can start from. -->

  <xsl:template name="theme-style">
    <xsl:choose>
      <xsl:when test="$Theme = 'Dark'">body { background: #1e1e1e; color: #ddd; } .failed { color: #f66; } .ignored { color: #fb4; font-style: italic; }
        input[type=search] { background: #2d2d2d; color: #ddd; border: 1px solid #555; }</xsl:when>
      <xsl:otherwise>body { background: #fff; color: #222; } .failed { color: #c00; } .ignored { color: #a50; font-style: italic; }</xsl:otherwise>
    </xsl:choose>
    pre { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; }
  </xsl:template>

  <xsl:template name="heading-and-summary">
    <xsl:if test="$IncludeHeading = '1'">
      <h1>Lumacron log: <xsl:value-of select="zc6log/@projectname"/></h1>
    </xsl:if>
    <xsl:if test="$IncludeSummary = '1' and zc6log">
      <p class="summary">Started <xsl:call-template name="time"><xsl:with-param name="t" select="zc6log/@starttime"/></xsl:call-template>, elapsed
        <xsl:value-of select="zc6log/@elapsedtime"/>,
        <xsl:choose><xsl:when test="zc6log/@result = '1'">succeeded</xsl:when><xsl:otherwise>failed</xsl:otherwise></xsl:choose>.</p>
    </xsl:if>
  </xsl:template>

  <!-- Failed (6) and failed but ignored (7) actions stand out. -->
  <xsl:template name="status-class">
    <xsl:choose>
      <xsl:when test="@status = '6'">action failed</xsl:when>
      <xsl:when test="@status = '7'">action ignored</xsl:when>
      <xsl:otherwise>action</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The action's name where the log has it, else its class. -->
  <xsl:template name="action-type">
    <xsl:choose>
      <xsl:when test="string(@actionname) != ''"><xsl:value-of select="@actionname"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="@actiontype"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- yyyymmddhhnnss as yyyy-mm-dd hh:nn:ss; anything else as it stands. -->
  <xsl:template name="time">
    <xsl:param name="t"/>
    <xsl:choose>
      <xsl:when test="string-length($t) = 14 and translate($t, '0123456789', '') = ''">
        <xsl:value-of select="concat(substring($t, 1, 4), '-', substring($t, 5, 2), '-', substring($t, 7, 2), ' ',
                                     substring($t, 9, 2), ':', substring($t, 11, 2), ':', substring($t, 13, 2))"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$t"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A run time is written as a date counted from 1899-12-30: shown as hh:nn:ss, with the whole days before. -->
  <xsl:template name="duration">
    <xsl:param name="t"/>
    <xsl:choose>
      <xsl:when test="string-length($t) = 14 and translate($t, '0123456789', '') = ''">
        <xsl:variable name="y" select="number(substring($t, 1, 4))"/>
        <xsl:variable name="m" select="number(substring($t, 5, 2))"/>
        <xsl:variable name="a" select="floor((14 - $m) div 12)"/>
        <xsl:variable name="yy" select="$y + 4800 - $a"/>
        <xsl:variable name="mm" select="$m + 12 * $a - 3"/>
        <!-- The day number of the date less that of 1899-12-30 (2415019). -->
        <xsl:variable name="days" select="number(substring($t, 7, 2)) + floor((153 * $mm + 2) div 5) + 365 * $yy
            + floor($yy div 4) - floor($yy div 100) + floor($yy div 400) - 32045 - 2415019"/>
        <xsl:if test="$days &gt; 0"><xsl:value-of select="$days"/>d </xsl:if>
        <xsl:value-of select="concat(substring($t, 9, 2), ':', substring($t, 11, 2), ':', substring($t, 13, 2))"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$t"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
