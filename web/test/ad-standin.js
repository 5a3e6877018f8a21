// A stand-in for the ad network's loader (adsbygoogle.js), for the browser test. It takes the calls the
// network's web tags make (adsbygoogle.push of a banner unit, adConfig and adBreak, which the Ad
// Placement API pushes too), records every one with the game's screen at the time, fills a banner
// unit with a plain coloured box, and answers ad breaks as the test asks. It loads nothing from
// outside.
//   wobStandIn.mode: how an adBreak is answered
//     'noAd'   adBreakDone({breakStatus: 'notReady'}), as the network does with no ad to show
//     'hold'   beforeAd(), then nothing until wobStandIn.finish(withAfterAd)
//     'silent' nothing at all, ever
(function() {
  'use strict';
  var queue = window.adsbygoogle || [];
  var me = document.currentScript;
  var screen = function() { return (window.Module && Module.wobTest && Module.wobTest.screen) || ''; };
  var rec = window.wobStandIn = {
    // What the page had set when the loader came: the tags and the loader element's attributes.
    atLoad: {
      tagForChildDirectedTreatment: queue.tagForChildDirectedTreatment,
      requestNonPersonalizedAds: queue.requestNonPersonalizedAds,
      client: me && me.getAttribute('data-ad-client'),
      childDirectedAttribute: me && me.getAttribute('data-tag-for-child-directed-treatment'),
      waiting: queue.length,
    },
    calls: [],
    mode: 'noAd',
    held: null,
    finish: function(withAfterAd) {
      var b = rec.held;
      rec.held = null;
      if (!b) return false;
      if (withAfterAd && b.afterAd) b.afterAd();
      if (b.adBreakDone) b.adBreakDone({breakStatus: 'viewed'});
      return true;
    },
  };

  var banner = function() {
    var unit = document.querySelector('ins.adsbygoogle:not([data-adsbygoogle-status])');
    if (!unit) throw new Error('adsbygoogle.push: no unit to fill');
    unit.setAttribute('data-adsbygoogle-status', 'done');
    var fill = document.createElement('div');
    fill.style.cssText = 'width:100%;height:100%;background:repeating-linear-gradient(45deg,#ffe39a 0 10px,' +
      '#fff4dc 10px 20px);border:2px solid #3d2c23;box-sizing:border-box';
    unit.appendChild(fill);
    return {slot: unit.getAttribute('data-ad-slot'), client: unit.getAttribute('data-ad-client'),
            childDirectedAttribute: unit.getAttribute('data-tag-for-child-directed-treatment')};
  };

  var adBreak = function(o) {
    var mode = rec.mode;
    setTimeout(function() {
      if (mode === 'noAd') {
        if (o.adBreakDone) o.adBreakDone({breakStatus: 'notReady'});
      } else if (mode === 'hold') {
        rec.held = o;
        if (o.beforeAd) o.beforeAd();
      }
    }, 0);
  };

  var take = function(o) {
    var call = {screen: screen(), at: performance.now()};
    if (o && typeof o.type === 'string') {
      call.what = 'adBreak';
      call.type = o.type;
      call.name = o.name;
      call.callbacks = ['beforeAd', 'afterAd', 'adBreakDone'].filter(function(k) { return typeof o[k] === 'function'; });
      adBreak(o);
    } else if (o && ('sound' in o || 'preloadAdBreaks' in o)) {
      call.what = 'adConfig';
      call.sound = o.sound;
      call.preloadAdBreaks = o.preloadAdBreaks;
    } else {
      call.what = 'banner';
      Object.assign(call, banner());
    }
    rec.calls.push(call);
  };

  var waiting = Array.prototype.slice.call(queue);
  queue.length = 0;
  queue.push = function() {
    for (var i = 0; i < arguments.length; ++i) take(arguments[i]);
    return 0;
  };
  window.adsbygoogle = queue;
  waiting.forEach(take);
})();
